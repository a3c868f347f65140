#!/usr/bin/env python3
"""The user leaves the browser alone in the court: after the universe's idle time the browser plays
the court's demo by itself (the attract demo), which asks for the court again, walks across it and
then asks whether to stay; the user stays where the demo ended. The sample's universe waits
120 s; this journey serves a copy of the sample whose universe waits a few seconds."""
import os
import re
import shutil

import journey

IDLE_SECONDS = 6
# The browser's line of a city entered, with the system's monotonic clock.
ENTERED = r"city 1000 entered at monotonic ([0-9.]+) s"


def sample_with_idle_time(j, seconds):
    """A copy of the sample data whose universe starts the attract demo after `seconds` idle."""
    copy = os.path.join(j.folder, "sample")
    shutil.copytree(os.path.join(j.source, "data", "sample"), copy)
    path = os.path.join(copy, "universe.xml")
    with open(path) as universe:
        text = universe.read()
    text, count = re.subn(r'(<Param Name="Demo_InactivityTime" Value=")\d+(")', r"\g<1>%d\2" % seconds, text)
    if count != 1:
        raise journey.JourneyFailed("the sample universe names no Demo_InactivityTime")
    with open(path, "w") as universe:
        universe.write(text)
    return copy


def attract(j):
    data = sample_with_idle_time(j, IDLE_SECONDS)
    window, view = journey.start_in_court(j, sample_args=["--data", data])
    entered = float(re.search(ENTERED, j.log()).group(1))
    # The pointer rests away from the walls; nothing is touched from now on.
    j.point(20, 560)
    j.wait_steady(*journey.VIEW)
    arrival = view.grab()
    j.picture("arrival")

    # The demo asks for the court again, plays its walk and asks whether to stay.
    j.mark_log()
    again = float(j.wait_log(ENTERED, within=240).group(1))
    j.check(again - entered >= IDLE_SECONDS, "the demo starts only after the idle time (%.1f s after the arrival)"
            % (again - entered))
    journey.stay_after_demo(j, view, arrival)


journey.main(attract)

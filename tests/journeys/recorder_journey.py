#!/usr/bin/env python3
"""The user records a walk: started with -record, the browser offers File > Stop recording; the
user walks the court and stops the recording there, which writes the demo file (read back here
with python). Started again with -play on that file, the browser walks the same way by itself and
ends where the user stood, and File > Stop recording is gone."""
import os
import shutil

import journey


def fields(line):
    """A record's line as its numbers, then the rest of the line (a text field) when there is one."""
    parts = line.split(",")
    out = []
    for i, part in enumerate(parts):
        try:
            out.append(int(part))
        except ValueError:
            try:
                out.append(float(part))
            except ValueError:
                out.append(",".join(parts[i:]))
                break
    return out


def read_demo(path):
    """The records of a demo file; its lines end with CR LF."""
    with open(path, "rb") as demo:
        data = demo.read()
    if not data.endswith(b"\r\n") or b"\n" in data.replace(b"\r\n", b""):
        raise journey.JourneyFailed("the demo file's lines do not all end with CR LF")
    return [fields(line) for line in data.decode("utf-8").split("\r\n")[:-1]]


def check_demo(j, records):
    j.check(records[0] == [0, 391100, 0, 0, 0, 0], "the demo opens with the recorder's start record")
    j.check(records[-1][0] == 1 and records.count(records[-1]) == 1, "the demo closes with one end record")
    frames = [record[1] for record in records[1:]]
    j.check(frames == sorted(frames) and frames[-1] > 0, "the records follow one another frame by frame")
    types = [record[0] for record in records]
    j.check(10 in types, "the demo waits for the court's load (a load-finished record)")
    keys = [record for record in records if record[0] == 2]
    j.check(keys and types.index(2) > types.index(10), "the keys the user held are recorded after the load")
    for record in keys:
        if record[2] != len(record) - 3 or not all(0 <= key < 68 for key in record[3:]):
            raise journey.JourneyFailed("a key record is not a count and that many key ids: %s" % record)
    j.check(len({tuple(record[3:]) for record in keys}) >= 2, "two different keys were held (forwards, then a turn)")


def open_file_menu(window):
    """Opens the File menu; returns its (left, height)."""
    left, top, bottom = window.open_menu(0)
    return left, bottom - top


def exit_from(window, left, height):
    """File > Exit (the open File menu's last item, of that height) ends the browser with 0."""
    window.j.click(left + 30, journey.MENU_BAR_Y + 14 + height - 10)
    window.j.expect_end(status=0, within=15)


def recorder(j):
    window, view = journey.Window(j), journey.View(j)
    j.start("-record")
    j.wait_log(r"city 1000 entered", within=240)
    j.wait_until(lambda: len(view.walls(500)) >= 1, "the court's walls stand under the sky")

    # The walk: forwards across the court, then a turn to the left.
    j.point(20, 560)
    j.wait_steady(*journey.VIEW)
    arrival = view.grab()
    j.picture("arrival")
    j.press("Up", hold=1.0)
    j.press("Left", hold=0.6)
    j.wait_steady(*journey.VIEW)
    walked = view.grab()
    j.check(walked.difference(arrival) > 0.2, "the walk changed the view")
    j.picture("walked")

    # File > Stop recording (under Open, Stop loading and Save as) writes the demo file.
    demo_file = os.path.join(j.home, "lastrecording.rec")
    j.check(not os.path.exists(demo_file), "nothing is written while the recording runs")
    _, recording_menu = open_file_menu(window)
    window.menu_keys("Down", "Down", "Down", "Down", "Return")
    window.wait_menu_closed()
    j.wait_until(lambda: os.path.exists(demo_file) and os.path.getsize(demo_file) > 0,
                 "Stop recording writes the demo file")
    check_demo(j, j.wait_until(lambda: (lambda r: r if r and r[-1][0] == 1 else None)(read_demo(demo_file)),
                               "the demo file is complete"))
    shutil.copyfile(demo_file, os.path.join(j.pictures, "recorded.rec"))
    j.picture("stopped")
    left, height = open_file_menu(window)
    j.check(height < recording_menu, "the File menu no longer offers Stop recording")
    exit_from(window, left, height)

    # Played back: the same walk, without the user's hands, to the same place.
    shutil.copyfile(demo_file, os.path.join(j.home, "testfile1.rec"))
    j.start("-play")
    j.wait_log(r"city 1000 entered", within=240)
    j.wait_log(r"the demo playback ended", within=240)
    j.wait_until(lambda: view.grab().difference(walked) < 0.05, "the played walk ends where the user stood", within=60)
    j.check(view.grab().difference(arrival) > 0.2, "the playback left the arrival point")
    j.picture("played")
    left, height = open_file_menu(window)
    j.check(height < recording_menu, "a playback does not offer Stop recording")
    exit_from(window, left, height)


journey.main(recorder)

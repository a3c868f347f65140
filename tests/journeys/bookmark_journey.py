#!/usr/bin/env python3
"""The user keeps a room in My Places: on Hilltop the village gate (the wall beside the arrival
point, left of it as the user faces the arrival wall) is clicked twice and the hill village loads,
a room on the Hilltop streets; Rooms > Bookmark this room, Add. File > Exit writes the bookmark
(read back with python's XML parser); started again in the court (the service at the same
address), the bookmark's item under the Rooms menu opens the village: the service is asked for the room file again, and the room's pages
show on the walls before the user. The village's jukebox plays the sample tune: the sound the
browser played (SDL's file driver) holds no sound in the court and on Hilltop, and the tune's length
once the bookmark has opened the village."""
import array
import os
import re
import xml.etree.ElementTree as ElementTree

import journey

ROOM = "/rooms/hill_village.vkx"
# The Rooms menu: Go home, Create room, Edit my rooms, My screengrabs, Bookmark this room, Sort
# room bookmarks, then the saved rooms (the keyboard passes over the separators).
BOOKMARK_THIS_ROOM = 5
FIRST_SAVED_ROOM = 7
# The sample tune lasts 10.5 s; its notes fade in and out, so a little of it is near silence.
TUNE_SOUNDING = 9.0
RATE, CHANNELS = 48000, 2


class Sound:
    """What the browser played, read from the file SDL's file driver was given: interleaved 32-bit
    floats at 48 kHz, two channels."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.sounding = 0  # frames with a channel louder than the threshold

    def seconds(self):
        if os.path.exists(self.path):
            with open(self.path, "rb") as played:
                played.seek(self.offset)
                data = played.read()
            data = data[:len(data) // (4 * CHANNELS) * (4 * CHANNELS)]
            self.offset += len(data)
            samples = array.array("f", data)
            self.sounding += sum(1 for i in range(0, len(samples), CHANNELS)
                                 if abs(samples[i]) > 0.01 or abs(samples[i + 1]) > 0.01)
        return self.sounding / RATE


def page_share(view):
    """The share of the view that the pages' light backgrounds cover (the walls show dark without
    their pages)."""
    picture = view.grab()
    light = sum(1 for i in range(0, len(picture.rgb), 3) if min(picture.rgb[i:i + 3]) > 225)
    return light / (picture.width * picture.height)


def widest_wall(view):
    return max([b - a for a, b in view.walls(450)] or [0])


def enter_the_village(j, window, view):
    """From Hilltop's arrival: Go > Main gateway, the left movement button, then the wall on the
    left (the gate) twice: the first click carries the user before it, the second opens it. Each
    step waits until the view has come to rest: a click on a moving view finds another wall."""
    window.choose(2, "g")
    j.wait_until(lambda: widest_wall(view) > 700, "the arrival wall fills the view", within=60)
    j.wait_steady(*journey.VIEW)
    before = view.grab()
    j.click(14, 430)
    j.wait_change(before, "the left movement button turns the view")
    j.wait_steady(*journey.VIEW)
    j.check(widest_wall(view) < 700, "the view has turned away from the arrival wall")
    gate = min(view.walls(430))
    j.click((gate[0] + gate[1]) // 2, 430)
    j.wait_until(lambda: widest_wall(view) > 700, "the gate's wall fills the view", within=60)
    j.wait_steady(*journey.VIEW)
    j.point(500, 420)
    j.wait_until(lambda: view.tooltip(), "the tooltip offers to view the gate")
    j.mark_log()
    j.click(500, 420)
    j.wait_log(r"city 3000 entered", within=240)


def bookmark(j):
    sound = Sound(os.path.join(j.pictures, "played-1.f32"))
    window, view = journey.start_in_court(j, environment={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound.path})

    # Cities > Hilltop (random city, the court, the harbour, the hilltop), then into the village.
    window.choose(5, "Down", "Down", "Down", "Down", "Return")
    j.wait_log(r"city 3000 entered", within=240)
    j.check(sound.seconds() == 0, "nothing sounded in the court or on Hilltop")
    enter_the_village(j, window, view)
    j.picture("village")

    # Rooms > Bookmark this room; the dialog offers the room's name: Add.
    main = j.window(" Vek ")
    window.open_menu(4)
    window.menu_keys(*(["Down"] * BOOKMARK_THIS_ROOM + ["Return"]))
    j.wait_window("Add to rooms", besides=[main])
    j.press("Return")
    j.wait_window_gone("Add to rooms")

    # File > Exit writes the bookmark.
    left, _, bottom = window.open_menu(0)
    j.click(left + 30, bottom - 10)
    j.expect_end(status=0, within=15)
    path = journey.home_file(j, "MyPlaces.xml")
    j.check(path is not None, "the My Places file is written")
    labels = list(ElementTree.parse(path).getroot().iter("MyPlaceLabel"))
    j.check([label.get("URL", "").endswith(ROOM) and int(label.get("Flags", "0")) & 1 for label in labels] == [True],
            "the My Places file (read with python's XML parser) holds the village as a saved room: %s"
            % [label.attrib for label in labels])

    # Started again in the court: the bookmark under the Rooms menu opens the village.
    # The service answers at the address the bookmark holds, as a real one would.
    port = re.search(r"test service on 127\.0\.0\.1:(\d+)", j.log()).group(1)
    sound = Sound(os.path.join(j.pictures, "played-2.f32"))
    window, view = journey.start_in_court(j, service_args=["--port", port, "--log"],
                                          environment={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound.path})
    j.mark_log()
    window.choose(4, *(["Down"] * FIRST_SAVED_ROOM + ["Return"]))
    j.wait_log(r"city 3000 entered", within=240)
    j.wait_until(lambda: page_share(view) > 0.1, "the village's walls show their pages", within=90)
    j.picture("village-again")
    j.wait_until(lambda: sound.seconds() >= TUNE_SOUNDING, "the village's jukebox plays the tune", within=120)
    left, _, bottom = window.open_menu(0)
    j.click(left + 30, bottom - 10)
    j.expect_end(status=0, within=15)
    asked = j.log()
    j.check(re.search(r"GET " + re.escape(ROOM), asked) and re.search(r"GET /pages/village/", asked),
            "after the restart the service was asked for the room file and the village's pages")


journey.main(bookmark)

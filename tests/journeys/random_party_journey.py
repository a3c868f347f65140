#!/usr/bin/env python3
"""The user joins the random party at start-up, as the browser does unless told not to: with the
sample's choice to skip it undone, the first city request opens the party window and the browser
joins the group server's random party (the guide's), whose players list then shows the guide, the
walker and the user; the court's pages still reach their walls."""
import journey


AVATAR_WINDOW = (180, 180, 210)  # the avatar selection window's background


def shows_avatar_window(j):
    """Whether the avatar selection stands at the view's top left, by its background colour."""
    picture = j.grab(0, journey.VIEW[1], 300, 300)
    return sum(1 for i in range(0, len(picture.rgb), 3) if journey.near(picture.rgb[i:i + 3], AVATAR_WINDOW, 6)) > 5000


def random_party(j):
    view = journey.View(j)
    j.start(sample_args=["--join-random-party"])
    j.wait_log(r"city 1000 entered", within=240)
    # Nothing was clicked: the party window and the party came with the city.
    journey.party_buttons(j)
    j.wait_until(lambda: len(journey.text_rows(j, journey.PARTY_PLAYERS)) == 3,
                 "the players list shows the guide, the walker and the user", within=90)
    # The avatar selection opens only for a user who is on line in a party: the user is a member.
    own = j.wait_until(lambda: shows_avatar_window(j) and (lambda b: b if len(b) == 2 else None)(
        journey.buttons(j, journey.VIEW[1], journey.VIEW[1] + 300, right=400)),
        "the avatar selection opens for the new member", within=60)
    j.picture("joined")
    left, right, y = own[-1]
    j.click((left + right) // 2, y - 5)
    j.wait_until(lambda: not shows_avatar_window(j), "Close closes the avatar selection")
    j.wait_log(r"first page bitmap", after_mark=False)
    j.wait_until(lambda: len(view.walls(500)) >= 1, "the court's walls stand under the sky", within=60)
    j.check(len(journey.text_rows(j, journey.PARTY_PLAYERS)) == 3, "the user stays in the party")
    j.picture("court")


journey.main(random_party)

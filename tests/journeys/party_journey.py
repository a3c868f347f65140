#!/usr/bin/env python3
"""The user meets the sample's scripted members: Create in the party window (the default name
taken) puts the user in the group server's party, whose players list then shows the guide, the
walker and the user, and the buddies window the sample account's buddies (the guide on line, one
away); the party's invitation shows in a modeless window, behind which the 3D view goes on drawing
and taking clicks; a click on the walker's name offers Whisper and Add as buddy (and Join only until
the browser knows the walker is in the same court, where there is nothing to join); Follow walks the
user after the guide, who leads a loop behind the start."""
import journey

# The party window's players list, as the sample's group interface places it (x, y, width, height).
PLAYERS = (300, 585, 180, 75)
# The buddies window's list.
BUDDIES = (724, 203, 240, 280)
# A part of the court's view that no window covers: the grid page's lower right cells at the start.
COURT = (370, 410, 120, 110)


def is_text(colour):
    """The players list's names are white, the selected one light yellow, on a dark ground."""
    return colour[0] > 170 and colour[1] > 170


def text_rows(j, box):
    """The rows of text in a list of the party window, top to bottom, as (top, bottom)."""
    picture = j.grab(*box)
    rows, start = [], None
    for y in range(box[1], box[1] + box[3] + 1):
        lit = y < box[1] + box[3] and sum(1 for x in range(box[0], box[0] + box[2]) if is_text(picture.pixel(x, y))) >= 2
        if lit and start is None:
            start = y
        elif not lit and start is not None:
            # A letter's tail below its line is no row of its own.
            if y - start >= 3:
                rows.append((start, y - 1))
            start = None
    return rows


INVITE = "Invite a friend to join you in Vek"
AVATAR_WINDOW = (180, 180, 210)  # the avatar selection window's background


def shows_avatar_window(j):
    """Whether the avatar selection stands at the view's top left, by its background colour."""
    picture = j.grab(0, journey.VIEW[1], 300, 300)
    return sum(1 for i in range(0, len(picture.rgb), 3) if journey.near(picture.rgb[i:i + 3], AVATAR_WINDOW, 6)) > 5000


def light_share(j, box):
    """The share of a screen box in a dialog's light face colour."""
    picture = j.grab(*box)
    light = sum(1 for i in range(0, len(picture.rgb), 3) if min(picture.rgb[i:i + 3]) > 225)
    return light / max(1, box[2] * box[3])


def party(j):
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    main = j.window(" Vek ")
    party_buttons = j.wait_until(lambda: (lambda b: b if len(b) >= 4 else None)(journey.buttons(j, 600, 730)),
                                 "the party window shows its four buttons")
    j.check(not text_rows(j, PLAYERS), "the players list is empty outside a party")

    # Create: the party's name asked, the default taken.
    left, right, y = party_buttons[0]
    j.click((left + right) // 2, y - 5)
    j.wait_window("Create party", besides=[main])
    j.press("Return")
    j.wait_window_gone("Create party")
    players = j.wait_until(lambda: (lambda rows: rows if len(rows) == 3 else None)(text_rows(j, PLAYERS)),
                           "the players list shows the guide, the walker and the user", within=60)
    j.wait_until(lambda: len(text_rows(j, BUDDIES)) == 4,
                 "the buddies window lists the guide under On line and the buddy away under Off line", within=60)
    j.picture("in-party")

    # The new party's invitation shows in a modeless window. The 3D view goes on drawing behind it
    # and takes the user's clicks: the avatar choice that opened with the party closes under it.
    invite = j.wait_window(INVITE, besides=[main])
    j.wait_until(lambda: shows_avatar_window(j), "the avatar selection opens with the party", within=60)
    own = journey.buttons(j, journey.VIEW[1], journey.VIEW[1] + 300, right=invite[0])
    j.check(len(own) == 2, "the avatar selection shows its Change and Close buttons (%s)" % own)
    left, right, y = own[-1]
    j.click((left + right) // 2, y - 5)
    j.wait_until(lambda: not shows_avatar_window(j), "the avatar selection closes behind the invitation")
    j.check(j.window(INVITE) == invite, "the invitation stays open")
    j.picture("invitation")
    # Its Close button, left of the middle at its foot: the scene shows again where it lay.
    x, y, width, height = invite
    j.click(x + width * 36 // 100, y + height - 23)
    j.wait_window_gone(INVITE)
    j.wait_until(lambda: light_share(j, invite) < 0.05, "the scene is drawn where the invitation lay")

    # The walker (who joined second) offers what a user can do with another member.
    top, bottom = players[1]
    j.click(PLAYERS[0] + 20, (top + bottom) // 2)
    j.wait_until(lambda: len(text_rows(j, PLAYERS)) >= 4,
                 "a click on the walker's name opens its menu under it (the list shows four rows or more)", within=60)
    j.picture("member-menu")

    # Follow (the second button): the guide leads its loop behind the start, and the user walks
    # after it, away from where the court's pages were in view. The first click only closes the
    # member's menu; nobody follows while the avatar selection (open in a party) is up, so it is
    # closed first (its Close button, the last of its row).
    avatar_buttons = j.wait_until(
        lambda: (lambda b: b if len(b) == 2 else None)(journey.buttons(j, journey.VIEW[1], journey.VIEW[1] + 300, right=400)),
        "the avatar selection shows its Change and Close buttons", within=60)
    close_left, close_right, close_y = avatar_buttons[-1]
    for _ in range(2):
        j.click((close_left + close_right) // 2, close_y - 5)
        j.wait_steady(*journey.VIEW)
    j.check(len(text_rows(j, PLAYERS)) == 3, "the member's menu has closed")
    court = j.grab(*COURT)
    left, right, y = party_buttons[1]
    j.click((left + right) // 2, y - 5)
    j.wait_change(court, "following, the user walks after the guide and the court turns in the view", within=60,
                  share=0.3)
    j.picture("following")


journey.main(party)

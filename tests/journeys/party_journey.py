#!/usr/bin/env python3
"""The user meets the sample's scripted members: Create in the party window (the default name
taken) puts the user in the group server's party, whose players list then shows the guide, the
walker and the user, and the buddies window the sample account's buddies (the guide on line, one
away); the party's invitation shows in a modeless window, behind which the 3D view goes on drawing
and taking clicks; a click on the walker's name offers Whisper and Add as buddy (and Join only until
the browser knows the walker is in the same court, where there is nothing to join); Follow walks the
user after the guide, who leads a loop behind the start."""
import journey

# The buddies window's list.
BUDDIES = (724, 203, 240, 280)
# A part of the court's view that no window covers: the grid page's lower right cells at the start.
COURT = (370, 410, 120, 110)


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
    party_buttons = journey.show_party_window(j)
    j.check(not journey.text_rows(j, journey.PARTY_PLAYERS), "the players list is empty outside a party")

    # Create: the party's name asked, the default taken.
    players = journey.create_party(j)
    j.wait_until(lambda: len(journey.text_rows(j, BUDDIES)) == 4,
                 "the buddies window lists the guide under On line and the buddy away under Off line", within=60)
    j.picture("in-party")

    # The new party's invitation shows in a modeless window. The 3D view goes on drawing behind it
    # and takes the user's clicks: the avatar choice that opened with the party closes under it.
    invite = j.wait_window(INVITE, besides=[main])
    j.wait_until(lambda: shows_avatar_window(j), "the avatar selection opens with the party", within=60)
    own = journey.buttons(j, journey.VIEW[1], journey.VIEW[1] + 300, right=invite[0])
    j.check(len(own) == 2, "the avatar selection shows its Change and Close buttons (%s)" % own)
    left, right, y = own[-1]
    close = ((left + right) // 2, y - 5)
    j.click(*close)
    j.wait_until(lambda: not shows_avatar_window(j), "the avatar selection closes behind the invitation")
    j.check(j.window(INVITE) == invite, "the invitation stays open")
    j.picture("invitation")
    # Its Close button, left of the middle at its foot: the scene shows again where it lay.
    x, y, width, height = invite
    j.click(x + width * 36 // 100, y + height - 23)
    j.wait_window_gone(INVITE)
    j.wait_until(lambda: light_share(j, invite) < 0.05, "the scene is drawn where the invitation lay")

    # The walker (who joined second) offers what a user can do with another member: its menu
    # opens under its name, above the user's.
    rows = journey.member_menu(j, players, 1)
    j.check(rows[:2] == players[:2] and len(rows) >= 4, "the menu's items stand under the walker's name (%s)" % rows)
    j.picture("member-menu")

    # Follow (the second button): the guide leads its loop behind the start, and the user walks
    # after it, away from where the court's pages were in view. A click outside the member's menu
    # only closes it (the avatar selection, which stops a follow, was closed above).
    j.click(*close)
    j.wait_steady(*journey.VIEW)
    j.check(len(journey.text_rows(j, journey.PARTY_PLAYERS)) == 3, "the member's menu has closed")
    court = j.grab(*COURT)
    left, right, y = party_buttons[1]
    j.click((left + right) // 2, y - 5)
    j.wait_change(court, "following, the user walks after the guide and the court turns in the view", within=60,
                  share=0.3)
    j.picture("following")


journey.main(party)

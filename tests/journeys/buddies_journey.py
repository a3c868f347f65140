#!/usr/bin/env python3
"""The user keeps buddies: in a party of its own, the buddies window lists the sample account's
buddies by their state (the guide under On line, the away buddy under Off line); Add as buddy in
the walker's menu of the players list makes the walker a buddy (the service accepts for it at
once), and its name joins the On line section; Remove in the walker's row of the buddies list
takes it out again, and the chat says so."""
import journey

# The buddies window's list.
BUDDIES = (724, 203, 240, 280)


def sections(rows):
    """The list's sections: runs of rows one line apart, split where a blank row stands."""
    found = []
    for row in rows:
        if found and row[0] - found[-1][-1][0] < 1.5 * (found[-1][-1][1] - found[-1][-1][0] + 6):
            found[-1].append(row)
        else:
            found.append([row])
    return [len(section) for section in found]


def name_of(j, row):
    """The picture of a row's name."""
    return j.grab(BUDDIES[0], row[0] - 2, 120, row[1] - row[0] + 5)


def shape(picture):
    """The name's letters, whatever their colour (a row under the pointer or chosen is drawn in
    another): the pixels brighter than the list's dark ground."""
    rgb = picture.rgb
    return [max(rgb[i:i + 3]) > 128 for i in range(0, len(rgb), 3)]


def listed(j, count):
    return j.wait_until(lambda: (lambda rows: rows if len(rows) == count else None)(journey.text_rows(j, BUDDIES)),
                        "the buddies list shows %d rows" % count, within=60)


def buddies(j):
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    journey.show_party_window(j)
    players = journey.create_party(j)
    before = listed(j, 4)
    j.check(sections(before) == [2, 2], "On line holds the guide, Off line the away buddy (%s)" % before)
    # The list is built again as the buddies' states come in: take the guide's name between two
    # equal looks at the rows, so that it is no picture of a row half drawn.
    j.wait_steady(*BUDDIES, quiet=0.5)

    def guide_name():
        rows = journey.text_rows(j, BUDDIES)
        name = name_of(j, rows[1]) if len(rows) == 4 else None
        return name if name is not None and any(shape(name)) and journey.text_rows(j, BUDDIES) == rows else None

    guide = j.wait_until(guide_name, "the guide's name shows second")
    j.picture("two-buddies")

    # Add as buddy, the second item of the walker's menu; the chat tells of the invitation.
    rows = journey.member_menu(j, players, 1)
    top, bottom = rows[3]
    j.click(journey.PARTY_PLAYERS[0] + 20, (top + bottom) // 2)
    added = listed(j, 5)
    j.check(sections(added) == [3, 2], "the walker, on line, joins the On line section (%s)" % added)
    j.check(len(journey.text_rows(j, journey.PARTY_CHAT)) >= 1, "the chat tells of the invitation")
    chat = len(journey.text_rows(j, journey.PARTY_CHAT))
    j.picture("three-buddies")

    # The walker's row (by name, after the guide's) opens its menu under it: Chat, Join, Block,
    # Remove.
    top, bottom = added[2]
    j.click(BUDDIES[0] + 20, (top + bottom) // 2)
    # The menu lies over the rows below the walker's.
    menu = j.wait_until(lambda: (lambda rows: rows if len(rows) == 7 and rows[:3] == added[:3] else None)(
        journey.text_rows(j, BUDDIES)), "the walker's menu opens under its row", within=60)
    j.picture("buddy-menu")
    top, bottom = menu[6]
    x, y = BUDDIES[0] + 20, (top + bottom) // 2
    j.point(x, y)
    j.wait_steady(*BUDDIES, quiet=0.5)
    j.click(x, y)
    listed(j, 4)
    # The list may still be drawing its rows when it first shows four: wait for the guide's name.
    seen = []

    def guide_stays():
        rows = journey.text_rows(j, BUDDIES)
        name = name_of(j, rows[1]) if len(rows) > 1 else None
        same = name is not None and name.height == guide.height and shape(name) == shape(guide)
        seen[:] = [rows, sections(rows), "the guide's" if same else "another"]
        return rows if len(rows) == 4 and sections(rows) == [2, 2] and same else None

    after = j.wait_until(guide_stays, "Remove takes the walker out of the list, the guide stays", within=30,
                         seen=lambda: "rows %s, sections %s, %s name second" % tuple(seen))
    j.wait_until(lambda: len(journey.text_rows(j, journey.PARTY_CHAT)) > chat,
                 "the chat says the walker has been removed from the buddy list")
    j.picture("removed")


journey.main(buddies)

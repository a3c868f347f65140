#!/usr/bin/env python3
"""The user whispers to the sample's walker: in a party of its own, a click on the walker's name,
Whisper in its menu, and the chat's edit box takes what the user types; Return sends it to the
walker alone, whose answer (which quotes what it got) shows in the chat list, and the box is
empty again."""
import journey

WHISPER = "hello walker"


def whisper(j):
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    journey.show_party_window(j)
    players = journey.create_party(j)
    j.check(not journey.text_rows(j, journey.PARTY_CHAT), "the chat list is empty before the whisper")
    j.check(journey.party_text(j, journey.PARTY_EDIT) == 0, "the edit box is empty")

    # Whisper, the first item under the walker's name.
    rows = journey.member_menu(j, players, 1)
    top, bottom = rows[2]
    x, y = journey.PARTY_PLAYERS[0] + 20, (top + bottom) // 2
    # The pointer comes to the item first, as a hand brings it; the menu shows it hovered.
    j.point(x, y)
    j.wait_steady(*journey.PARTY_PLAYERS, quiet=0.5)
    j.check(len(journey.text_rows(j, journey.PARTY_PLAYERS)) == len(rows), "the menu stays open under the pointer")
    j.click(x, y)
    j.wait_until(lambda: len(journey.text_rows(j, journey.PARTY_PLAYERS)) == len(players), "the menu closes")
    # The caret blinks in the box that has the focus.
    empty = j.grab(*journey.PARTY_EDIT)
    j.wait_change(empty, "the caret blinks in the edit box", share=0.001)

    j.type(WHISPER)
    typed = j.wait_until(lambda: (lambda n: n if n > 60 else None)(journey.party_text(j, journey.PARTY_EDIT)),
                         "what the user types shows in the edit box")
    j.picture("typed")
    j.press("Return")
    answer = j.wait_until(lambda: (lambda rows: rows if len(rows) >= 2 else None)(journey.text_rows(j, journey.PARTY_CHAT)),
                          "the walker's answer shows in the chat list", within=60)
    j.say("the answer takes %d lines" % len(answer))
    j.check(journey.party_text(j, journey.PARTY_EDIT) < typed // 4, "the edit box is empty after sending")
    j.picture("answered")


journey.main(whisper)

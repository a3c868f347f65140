#!/usr/bin/env python3
"""The user travels behind a leader: in the sample's party, whose guide leads, Follow in the party
window makes the user a follower; the guide, followed, paces across the court and back, and the
user's view travels with it, there and back; the players list still shows the party. Leave ends
it: the guide paces on, the user's view stays where it was."""
import journey


def follow(j):
    view = journey.View(j)
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    journey.show_party_window(j)
    players = journey.create_party(j)
    # Nobody follows while choosing an avatar.
    journey.close_avatar_selection(j)
    j.picture("in-party")

    # Follow, the second button.
    before = view.grab()
    left, right, y = journey.party_buttons(j)[1]
    j.click((left + right) // 2, y - 5)
    there = j.wait_change(before, "the view changes as the user starts following", within=60, share=0.1)
    j.picture("following")
    j.wait_change(there, "the view keeps travelling with the guide as it paces on", within=30, share=0.1)
    j.check(len(journey.text_rows(j, journey.PARTY_PLAYERS)) == len(players),
            "the players list still shows the guide, the walker and the user")

    # Leave, the third button, and Yes to the question (No is its default): the guide paces on
    # without the user.
    main = j.window(" Vek ")
    left, right, y = journey.party_buttons(j)[2]
    j.click((left + right) // 2, y - 5)
    j.wait_window("Party", besides=[main])
    j.press("Tab", modifier="Shift_L")
    j.press("Return")
    j.wait_window_gone("Party")
    j.wait_until(lambda: not journey.text_rows(j, journey.PARTY_PLAYERS), "the party window closes")
    j.wait_steady(*journey.VIEW, quiet=3.0)
    j.picture("left")


journey.main(follow)

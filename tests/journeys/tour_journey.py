#!/usr/bin/env python3
"""The user takes the harbour's tour: Go > Take a tour carries the user from the arrival point to
the tour's first stop, a wall of the first street that then fills the view, and after the stop's
delay on to the second stop, so the view changes again."""
import journey


def tour(j):
    window, view = journey.start_in_court(j)

    # The harbour has a tour.
    journey.go_to_harbour(j, window, view)
    j.check(view.wall_share() < 0.8, "at the arrival point the user looks down the street")
    street = view.grab()
    j.picture("harbour")

    # Go > Take a tour (Move, then Take a tour).
    j.mark_log()
    window.choose(2, "Down", "Down", "Return")
    j.wait_log(r"tour stop 1: quad 2\b", within=30)
    j.wait_change(street, "the tour carries the user away from the arrival point")
    j.wait_until(lambda: view.wall_share() > 0.9, "the first stop's wall fills the view", within=60)
    first_stop = view.grab()
    j.picture("first-stop")
    j.wait_log(r"tour stop 2: quad 6\b", within=60)
    j.wait_change(first_stop, "after its delay the tour goes on to the second stop")
    j.picture("on-to-second-stop")


journey.main(tour)

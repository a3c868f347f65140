#!/usr/bin/env python3
"""Two people, each in a browser of their own (a home, an X server and an account of the sample
each), meet in one party of the same test service: the first creates a party in the party window;
the second joins the random party as its browser does at start-up, which on the sample's group
server is that party. Each then finds the other in its players list (the guide, the walker and the
two of them), and a line typed in one browser's chat shows in the other's, both ways."""
import journey

SECOND_ACCOUNT = "account-2.txt"
# The e-mail addresses of the sample's two accounts (data/sample/account*.txt).
FIRST_EMAIL, SECOND_EMAIL = "sample@vek.example", "second@vek.example"


def steady_chat_rows(j):
    """The chat list's rows once it has stopped changing (a join's own lines may still arrive)."""
    j.wait_steady(*journey.PARTY_CHAT, quiet=2.0)
    return journey.text_rows(j, journey.PARTY_CHAT)


def say_in_party(j, text):
    """Types a line into the party chat's edit box and sends it with Return."""
    empty = j.grab(*journey.PARTY_EDIT)
    j.click(journey.PARTY_EDIT[0] + 40, journey.PARTY_EDIT[1] + journey.PARTY_EDIT[3] // 2)
    # The user types once the caret blinks in the box.
    j.wait_change(empty, "the caret blinks in the edit box", share=0.001)
    j.type(text)
    j.wait_until(lambda: journey.party_text(j, journey.PARTY_EDIT) > 60, "the typed line shows in the edit box")
    j.press("Return")
    j.wait_until(lambda: journey.party_text(j, journey.PARTY_EDIT) < 30, "the edit box is empty after sending")


def players(j, count):
    return j.wait_until(lambda: (lambda rows: rows if len(rows) == count else None)(
        journey.text_rows(j, journey.PARTY_PLAYERS)), "the players list shows %d members" % count, within=90)


def heard(listener, speaker, text, line):
    """The speaker's line shows in the listener's chat list, which was quiet before."""
    before = steady_chat_rows(listener)
    say_in_party(speaker, text)
    listener.wait_until(lambda: len(journey.text_rows(listener, journey.PARTY_CHAT)) > len(before),
                        "the line typed in the %s browser shows in the %s one's chat" % line, within=60)


def two_browsers(first):
    first.start()
    port = first.wait_log(r"test service on 127\.0\.0\.1:(\d+)", within=60).group(1)
    first.wait_log(r"city 1000 entered", within=240)
    first.check(journey.stored(first, "REmail") == FIRST_EMAIL, "the first browser logs in as the sample user")
    journey.show_party_window(first)
    journey.create_party(first)
    # The avatar selection opens for a new member and takes the keys: each closes it first.
    journey.close_avatar_selection(first)
    first.picture("created")

    with journey.Journey(first.name + "_second") as second:
        second.start(sample_args=["--service", port, "--account", SECOND_ACCOUNT, "--join-random-party"])
        second.wait_log(r"the running test service on 127\.0\.0\.1:%s" % port, within=60)
        second.wait_log(r"city 1000 entered", within=240)
        second.check(journey.stored(second, "REmail") == SECOND_EMAIL, "the second browser logs in as the second person")
        # Nothing was clicked in the second browser: its party window came with the city.
        journey.party_buttons(second)
        players(second, 4)
        journey.close_avatar_selection(second)
        players(first, 4)
        first.picture("both-in-party")
        second.picture("both-in-party")

        heard(second, first, "hello from the first", ("first", "second"))
        heard(first, second, "and back from the second", ("second", "first"))
        first.picture("chat")
        second.picture("chat")


journey.main(two_browsers)

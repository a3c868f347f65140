#!/usr/bin/env python3
"""A newcomer registers an account of their own: Options > Login as different user..., yes, the
login window's Register link, the registration form filled in and sent. Then the newcomer logs out
the same way and logs in again: a wrong password shows the service's error in red and keeps what
was typed; the right one logs the account in again with its data (the user id the service gave
at registration, the e-mail, the birth year), which the browser keeps in its settings."""

import journey

EMAIL = "newcomer@vek.example"
PASSWORD = "Harbour-Lights7"
NICKNAME = "Newcomer"
# The sample account has user id 1001; the service gives the next one to the first registration.
NEW_UID = 1002


def pixels(picture, test):
    """The screen positions of the picture whose colour passes `test`."""
    return [(x, y) for y in range(picture.y, picture.y + picture.height)
            for x in range(picture.x, picture.x + picture.width) if test(picture.pixel(x, y))]


def is_link_blue(colour):
    return colour[2] > 200 and colour[0] < 60 and colour[1] < 60


def is_error_red(colour):
    return colour[0] > 200 and colour[1] < 60 and colour[2] < 60


def centre(points):
    xs, ys = [x for x, _ in points], [y for _, y in points]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def login_as_different_user(j, window, main):
    """Options > Login as different user..., and Yes in the question (No is its default)."""
    window.open_menu(6)
    window.menu_keys("Down", "Down", "Down", "Return")
    j.wait_window(" Vek ", besides=[main])
    j.picture("clear-login-question")
    j.press("Tab", modifier="Shift_L")
    j.press("Return")
    return j.wait_window("User login")


def text_in(j, box):
    """How many dark (text) pixels a field of a window shows."""
    return len(pixels(j.grab(*box), lambda c: sum(c) < 200))


def account(j):
    window = journey.Window(j)
    j.start()
    j.wait_log(r"city 1000 entered", within=240)
    main = j.window(" Vek ")
    j.wait_until(lambda: journey.stored(j, "RUID"), "the sample account is logged in")

    # Register: the login window's blue "Register" link opens the form.
    login = login_as_different_user(j, window, main)
    link = j.wait_until(lambda: (lambda found: found if len(found) > 20 else None)(pixels(j.grab(*login), is_link_blue)),
                        "the login window offers the Register link")
    j.click(*centre(link))
    form = j.wait_window("User Registration")
    j.wait_window_gone("User login")
    j.type(EMAIL)
    j.press("Tab")
    j.type(PASSWORD)
    for _ in range(3):  # past first and last name, which are not required
        j.press("Tab")
    j.type(NICKNAME)
    for _ in range(3):  # past day and month to the year
        j.press("Tab")
    # The year list starts at "required", then this year downwards: thirty years back.
    for _ in range(31):
        j.press("Down")
    j.wait_steady(*form)
    j.picture("registration-filled")
    j.press("Return")
    j.wait_window_gone("User Registration")
    j.wait_until(lambda: journey.stored(j, "RUID") == NEW_UID, "the browser keeps the user id the service gave (%d)" % NEW_UID)
    j.check(journey.stored(j, "REmail") == EMAIL and journey.stored(j, "UserNickname") == NICKNAME,
            "the browser keeps the new account's e-mail and nickname")
    birth_year = journey.stored(j, "RBirthYear")
    j.check(birth_year is not None and birth_year > 1900, "the birth year chosen is kept (%s)" % birth_year)

    # Log out: the same menu item clears the login on this machine.
    login = login_as_different_user(j, window, main)
    j.check(journey.stored(j, "REmail") in (None, ""), "logging out cleared the stored e-mail")
    j.check(not pixels(j.grab(*login), is_error_red), "the login window shows no error yet")

    # A wrong password: the service's error shows in red, what was typed stays.
    j.type(EMAIL)
    j.press("Tab")
    j.type("not-" + PASSWORD)
    j.press("Return")
    # The window closes while the service is asked and opens again with its answer.
    red = j.wait_until(lambda: (lambda box: box and pixels(j.grab(*box), is_error_red))(j.window("User login")),
                       "the login window shows an error in red")
    login = j.wait_window("User login")
    j.check(len(red) > 40, "the error line has text (%d red pixels)" % len(red))
    line = j.grab(min(x for x, _ in red), min(y for _, y in red), max(x for x, _ in red) - min(x for x, _ in red) + 1,
                  max(y for _, y in red) - min(y for _, y in red) + 1)
    j.check(not pixels(line, lambda c: sum(c) < 40), "the error stands on the window's own background, not on black")
    j.picture("wrong-password")
    # The e-mail field, right of its label on the row below the error line.
    top = max(y for _, y in red) + 6
    email_field = (login[0] + login[2] // 3, top, login[2] * 2 // 3 - 8, 20)
    j.check(text_in(j, email_field) > 30, "the e-mail typed is still in its field")
    j.check(journey.stored(j, "RUID") in (None, 0), "a wrong password logs nobody in")

    # The right password: the account and its data are back.
    j.press("Tab")
    j.type(PASSWORD)
    j.press("Return")
    j.wait_window_gone("User login")
    j.wait_until(lambda: journey.stored(j, "RUID") == NEW_UID, "the account is logged in again")
    j.check(journey.stored(j, "REmail") == EMAIL and journey.stored(j, "RBirthYear") == birth_year,
            "its e-mail and birth year are back (%s, %s)" % (journey.stored(j, "REmail"), journey.stored(j, "RBirthYear")))
    j.picture("logged-in-again")


journey.main(account)

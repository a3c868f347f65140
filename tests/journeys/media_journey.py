#!/usr/bin/env python3
"""The harbour's film: a click on 5 Quay Street (the second wall on the left of the street from
the arrival point) carries the user before it and its clip plays on the wall; at the clip's end
the picture stands still, and a click on the film plays it again on the wall, the frames moving,
to the same end."""
import journey

ROW = 440  # a row of the view that crosses the street's near walls
# The share of the film's pixels that a second of its frames changes; a button or a highlight drawn
# over it changes a few per cent.
FRAMES_MOVED = 0.08


def is_bar_colour(colour):
    """The clip's test pattern: saturated colour bars, which the page (dark text on a pale ground,
    a brown header) and the sky beside it do not show."""
    return max(colour) - min(colour) > 180 and not journey.near(colour, journey.SKY, 40)


def film_box(picture, step=2):
    """The (left, top, right, bottom) of the widest block of columns and rows holding the clip's
    colour bars, or None while the view shows none."""
    def counts(xs, ys):
        return sum(is_bar_colour(picture.pixel(x, y)) for x in xs for y in ys) >= 20

    columns = [counts([x], range(picture.y, picture.y + picture.height, step))
               for x in range(picture.x, picture.x + picture.width, step)]
    runs = journey.runs_of(columns, 60 // step)
    if not runs:
        return None
    first, last = max(runs, key=lambda run: run[1] - run[0])
    left, right = picture.x + first * step, picture.x + last * step
    rows = [counts(range(left, right + 1, step), [y]) for y in range(picture.y, picture.y + picture.height, step)]
    runs = journey.runs_of(rows, 60 // step)
    if not runs:
        return None
    first, last = max(runs, key=lambda run: run[1] - run[0])
    return left, picture.y + first * step, right, picture.y + last * step


def media(j):
    window, view = journey.start_in_court(j)

    journey.go_to_harbour(j, window, view)
    j.picture("harbour")

    left = j.wait_until(lambda: (lambda w: w if len(w) >= 2 else None)(
        sorted(run for run in view.walls(ROW) if run[1] < journey.VIEW[2] // 2)),
        "two walls stand on the left of the street")
    film_wall = left[1]
    street = view.grab()
    j.click((film_wall[0] + film_wall[1]) // 2, ROW)
    j.wait_change(street, "the click carries the user towards 5 Quay Street")
    j.wait_until(lambda: view.tooltip() is not None, "before the wall the tooltip offers a second click", within=60)
    # The walk has ended when the page's left half (the film is on its right) stands still.
    j.wait_steady(journey.VIEW[0], journey.VIEW[1], journey.VIEW[2] // 3, journey.VIEW[3], within=60)

    # The clip plays when the user stands before it; on a busy machine it may have ended before
    # this look: either way its picture shows.
    box = j.wait_until(lambda: film_box(view.grab()), "the film shows on the wall", within=60)
    j.check(box[2] - box[0] > 60 and box[3] - box[1] > 60, "the film is a picture, not a line: %s" % (box,))
    j.say("the film shows at %s" % (box,))
    j.picture("film-shown")

    # The clip is 4 s long and does not loop: its picture stands still at the end.
    film = (box[0], box[1], box[2] - box[0] + 1, box[3] - box[1] + 1)
    j.wait_steady(*film, within=60, quiet=1.5)
    j.picture("film-ended")

    # A click on the ended film plays it again: its frames move on the wall.
    ended = j.grab(*film)
    j.click((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
    j.wait_change(ended, "a click on the ended film plays it again: its frames move", within=30,
                  share=FRAMES_MOVED)
    j.picture("film-again")
    j.check(journey.web_view_window(j) is None, "the film plays on the wall: no web view opens")
    again = j.wait_steady(*film, within=60, quiet=1.5)
    j.check(again.difference(ended) < 0.02, "the film ends again on the picture it ended on before")


journey.main(media)

"""Every picture the project makes, looked at in headless Chromium: the SVG
and HTML snapshots of a demo host's screen (each character in its column
and row, the cursor on its cell) and the trace viewer page of a real
session (each step shows its recorded screen, the changed cells marked,
when moved through with the keyboard). A screenshot of each goes into the
output folder (VELNORY_BROWSER_OUTPUT, default ./browser-output)."""
import base64
import json
import os
import pathlib
import subprocess

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser import character_boxes, chromium, element_box, open_file, screenshot
from velnory.demo_host import DemoHost

VELTERM = os.environ["VELNORY_VELTERM"]
OUTPUT = pathlib.Path(os.environ.get("VELNORY_BROWSER_OUTPUT", "browser-output"))
ROWS, COLS = 24, 80

# A session that signs on, looks a customer up and then waits in vain.
SCRIPT = """\
wait "Velnory demo system"
input 6 53 demo
input 7 53 demo
keys [enter]
wait "Select one of the following"
keys 1[enter]
wait "Customer number"
keys 100001[enter]
wait Troms
wait --timeout 300 "Not on this screen"
"""


@pytest.fixture(scope="module")
def host(tmp_path_factory):
    with DemoHost(tmp_path_factory.mktemp("host")) as h:
        yield h


@pytest.fixture(scope="module")
def driver():
    with chromium() as d:
        yield d


def velterm(host, *args, check=True):
    done = subprocess.run([VELTERM, "--port", str(host.port), *args], capture_output=True, text=True, timeout=60)
    if check:
        assert done.returncode == 0, done.stderr
    return done


def grid_of(boxes, left, top, width, height):
    """The characters placed on a ROWS x COLS grid by where the browser drew
    them; fails for one that is not inside its cell."""
    grid = [[" "] * COLS for _ in range(ROWS)]
    for b in boxes:
        if b.char == " ":
            continue
        col = round((b.x - left) / width)
        row = int((b.y + b.height / 2 - top) // height)
        assert 0 <= row < ROWS and 0 <= col < COLS, b
        # Within a quarter cell: a browser rounds its text runs, a collapsed
        # blank or a stretched row shifts by whole cells.
        assert abs(b.x - (left + col * width)) < width / 4, ("off its column", b)
        assert b.x + b.width <= left + (col + 1) * width + width / 4, ("wider than its cell", b)
        grid[row][col] = b.char
    return ["".join(r) for r in grid]


@pytest.mark.parametrize("fmt", ["svg", "html"])
def test_each_character_of_a_snapshot_stands_in_its_cell(host, driver, tmp_path, fmt):
    rows = velterm(host, "screen", "--format", "plain").stdout.split("\n")[:ROWS]
    cursor = [int(n) for n in velterm(host, "cursor").stdout.split()]
    picture = tmp_path / f"screen.{fmt}"
    velterm(host, "screen", "--format", fmt, "--output", str(picture))
    open_file(driver, picture)
    screenshot(driver, OUTPUT / f"snapshot-{fmt}.png")
    if fmt == "svg":
        # The picture's own grid: cells of 10 x 20 after a margin of 12.
        left, top, width, height = 12, 12, 10, 20
        boxes = character_boxes(driver, "svg g text")
        mark = element_box(driver, "rect.cursor")
    else:
        boxes = character_boxes(driver, "pre.screen span.row")
        first = boxes[0]
        left, top, width = first.x, first.y, first.width
        height = boxes[COLS].y - first.y  # the second row's first character
        assert len(boxes) == ROWS * COLS, "every cell is a character, blanks included"
        mark = element_box(driver, ".cursor")
    assert grid_of(boxes, left, top, width, height) == [r.ljust(COLS) for r in rows]
    # The cursor's box covers its cell exactly.
    assert (round((mark.x - left) / width) + 1, int((mark.y + mark.height / 2 - top) // height) + 1) == \
        (cursor[1], cursor[0])
    assert abs(mark.width - width) < 0.5 and abs(mark.height - height) < 1.5


# Which cells of the SVG drawn through an <img> have ink: a canvas of the
# picture, each cell's inner part looked at for pixels brighter than the
# screen's background.
_INK = r"""
const [source, rows, cols] = arguments;
const done = arguments[arguments.length - 1];
const img = new Image();
img.onload = () => {
  const canvas = document.createElement("canvas");
  canvas.width = img.width;
  canvas.height = img.height;
  const g = canvas.getContext("2d");
  g.drawImage(img, 0, 0);
  const ink = [];
  for (let r = 0; r < rows; r++) {
    let line = "";
    for (let c = 0; c < cols; c++) {
      const px = g.getImageData(12 + c * 10 + 1, 12 + r * 20 + 2, 8, 16).data;
      let inked = false;
      for (let i = 0; i < px.length; i += 4) if (px[i + 1] > 110) { inked = true; break; }
      line += inked ? "#" : " ";
    }
    ink.push(line);
  }
  done(ink);
};
img.onerror = () => done(null);
img.src = source;
"""


def test_the_svg_through_an_img_tag_has_ink_where_the_characters_are(host, driver, tmp_path):
    rows = velterm(host, "screen", "--format", "plain").stdout.split("\n")[:ROWS]
    cursor = [int(n) for n in velterm(host, "cursor").stdout.split()]
    picture = tmp_path / "screen.svg"
    velterm(host, "screen", "--format", "svg", "--output", str(picture))
    # A data: URL, so that the canvas may be read; the page shows it as <img> too.
    source = "data:image/svg+xml;base64," + base64.b64encode(picture.read_bytes()).decode()
    page = tmp_path / "img.html"
    page.write_text(f'<!DOCTYPE html><html><body style="margin:0"><img src="{source}"></body></html>')
    open_file(driver, page)
    screenshot(driver, OUTPUT / "snapshot-svg-in-img.png")
    ink = driver.execute_async_script(_INK, source, ROWS, COLS)
    assert ink is not None, "the picture did not load"
    want = ["".join("#" if ch != " " else " " for ch in r.ljust(COLS)) for r in rows]
    r, c = cursor[0] - 1, cursor[1] - 1
    want[r] = want[r][:c] + "#" + want[r][c + 1:]  # the cursor's box is ink
    assert ink == want


def expected_steps(trace_lines):
    """Each call's screen as the trace recorded it (every screen read in or
    before the call applied, areas over the whole), with the cursor read with
    the latest screen (None when it came without one), and the
    index of the distinct screen it is; worked out here apart from the page."""
    events = [json.loads(line) for line in trace_lines if line.strip()]
    calls = [e for e in events if e["event"] == "call"]
    screens = [e for e in events if e["event"] == "screen"]
    state, cursor, distinct, steps, applied = None, None, [], [], 0
    for call in calls:
        while applied < len(screens) and screens[applied]["seq"] <= call["seq"]:
            s = screens[applied]
            applied += 1
            rows, cols = s["shape"]["rows"], s["shape"]["cols"]
            if state is None:
                state = [" " * cols] * rows
            if "area" in s:
                r1, c1, r2, c2 = s["area"]
                for i, r in enumerate(range(r1 - 1, r2)):
                    part = (s["rows"][i] if i < len(s["rows"]) else "").ljust(c2 - c1 + 1)
                    state[r] = state[r][:c1 - 1] + part + state[r][c2:]
            else:
                state = [r.ljust(cols) for r in s["rows"]] + [" " * cols] * (rows - len(s["rows"]))
            # A screen read without its cursor shows none: it may have moved.
            cursor = tuple(s["cursor"]) if "cursor" in s else None
        if state is not None and (not distinct or distinct[-1] != (state, cursor)):
            distinct.append((list(state), cursor))
        steps.append((call, len(distinct) - 1))
    return steps, distinct


def shown_screen(driver):
    """The rows, cursor cell and changed cells of the screen the viewer shows."""
    shown = "div.screen-at:not([hidden]) pre.screen span.row"
    boxes = character_boxes(driver, shown)
    first = boxes[0]
    height = boxes[COLS].y - first.y

    def cell(b):
        return (int((b.y + b.height / 2 - first.y) // height) + 1, round((b.x - first.x) / first.width) + 1)

    rows = ["".join(b.char for b in boxes if b.element == r) for r in range(ROWS)]
    mark = element_box(driver, "div.screen-at:not([hidden]) .cursor")
    cursor = cell(mark) if mark else None
    changed = {cell(b) for b in character_boxes(driver, "div.screen-at:not([hidden]) .changed")}
    return rows, cursor, changed


def visible_row(driver, row):
    """Whether `row` shows whole in the list below the list's header, with
    nothing (the header) drawn over its top or bottom edge."""
    return driver.execute_script(
        "const row = arguments[0], list = document.getElementById('list');"
        "const r = row.getBoundingClientRect(), l = list.getBoundingClientRect();"
        "const h = list.querySelector('.head').getBoundingClientRect();"
        "if (h.top < l.top - 1 || r.top < h.bottom - 1 || r.bottom > l.bottom) return false;"
        "const x = r.left + r.width / 2;"
        "return [r.top + 1, r.top + r.height / 2, r.bottom - 1].every("
        "  (y) => row.contains(document.elementFromPoint(x, y)));", row)


def test_the_viewer_shows_each_steps_recorded_screen(host, driver, tmp_path):
    script, trace, page = tmp_path / "session.velterm", tmp_path / "session.jsonl", tmp_path / "session.html"
    script.write_text(SCRIPT)
    done = velterm(host, "--trace", str(trace), "run", "-q", str(script), check=False)
    assert done.returncode == 3, done.stderr  # the last wait timed out
    velterm(host, "trace", "html", str(trace), "--output", str(page))
    steps, distinct = expected_steps(trace.read_text(encoding="utf-8").splitlines())
    failed = [i for i, (call, _) in enumerate(steps) if call["status"] not in ("VEL_TRUE", "VEL_FALSE")]
    assert [steps[i][0]["call"] for i in failed] == ["wait_text"]

    open_file(driver, page)
    screenshot(driver, OUTPUT / "trace-viewer.png")
    rows = driver.find_elements(By.CSS_SELECTOR, ".step")
    assert len(rows) == len(steps)
    assert "failed" in rows[failed[0]].get_attribute("class")
    assert driver.find_elements(By.CSS_SELECTOR, ".step.selected") == [rows[failed[0]]], "the failure is selected"
    assert visible_row(driver, rows[failed[0]])

    # Up to the first step, then down through every one, by the keyboard.
    body = driver.find_element(By.TAG_NAME, "body")
    for _ in range(len(steps)):
        body.send_keys(Keys.ARROW_UP)
    assert visible_row(driver, rows[0]), "the header and the first row below it are in view"
    seen_changes = 0
    for i, (call, k) in enumerate(steps):
        if i:
            body.send_keys(Keys.ARROW_DOWN)
        assert driver.find_elements(By.CSS_SELECTOR, ".step.selected") == [rows[i]]
        if k < 0:
            assert driver.find_element(By.ID, "no-screen").is_displayed()
            continue
        screen, cursor = distinct[k]
        shown, shown_cursor, changed = shown_screen(driver)
        assert shown == screen, (i, call["call"])
        on_screen = cursor and 1 <= cursor[0] <= ROWS and 1 <= cursor[1] <= COLS
        assert shown_cursor == (cursor if on_screen else None), (i, call["call"])
        if k > 0:
            before = distinct[k - 1][0]
            assert changed == {(r + 1, c + 1) for r in range(ROWS) for c in range(COLS)
                               if screen[r][c] != before[r][c]}, (i, call["call"])
            seen_changes += bool(changed)
    assert seen_changes >= 3, "the session changed the screen at several steps"
    assert "Tromsø" in "".join(distinct[-1][0])

    # Scrolled back up as a person would (chromedriver's own scrolling puts
    # the row at the list's top edge, under the header), then clicked.
    driver.execute_script("arguments[0].scrollIntoView({block: 'nearest'})", rows[0])
    assert visible_row(driver, rows[0])
    rows[0].click()
    assert driver.find_elements(By.CSS_SELECTOR, ".step.selected") == [rows[0]]
    screenshot(driver, OUTPUT / "trace-viewer-first-step.png")

"""Pictures in a real browser: Debian's chromium, headless, driven through
chromedriver and python3-selenium. One place for every test that looks at
a page or a picture the project makes (snapshots, the trace viewer, the
test report).

    with chromium() as driver:
        open_file(driver, "screen.svg")
        screenshot(driver, out_dir / "screen.png")
        boxes = character_boxes(driver, "pre.screen span.row")   # or "svg text"
"""
import contextlib
import os
import pathlib
import shutil
import tempfile
from typing import Iterator, List, NamedTuple, Optional

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


@contextlib.contextmanager
def chromium(width: int = 1400, height: int = 1000) -> Iterator[webdriver.Chrome]:
    """A headless Chromium of its own (a fresh profile, nothing fetched from the
    network), closed afterwards."""
    profile = tempfile.mkdtemp(prefix="velnory-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                     f"--window-size={width},{height}", "--force-device-scale-factor=1"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    # A sanitizer build's tests preload its runtime; the browser is not built with it.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER, env=env), options=options)
    try:
        driver.set_page_load_timeout(30)
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def open_file(driver: webdriver.Chrome, path) -> None:
    """Opens a file as a person would, from file://."""
    driver.get(pathlib.Path(path).resolve().as_uri())


def screenshot(driver: webdriver.Chrome, path) -> None:
    """A picture of what the window shows, for a person to look at."""
    pathlib.Path(path).parent.mkdir(parents=True, exist_ok=True)
    driver.save_screenshot(str(path))


class Box(NamedTuple):
    """One character as the browser laid it out: the element it stands in (its
    index among the elements selected), the character and its box in CSS
    pixels (SVG: the picture's own units)."""
    element: int
    char: str
    x: float
    y: float
    width: float
    height: float


_BOXES = r"""
const boxes = [];
document.querySelectorAll(arguments[0]).forEach((element, index) => {
  if (element instanceof SVGTextContentElement) {
    // A viewer that collapsed blanks has fewer places than characters: the
    // characters beyond them get none, and so show as missing.
    const text = element.textContent, places = element.getNumberOfChars();
    let unit = 0;
    for (const char of text) {
      if (unit >= places) break;
      const r = element.getExtentOfChar(unit);
      boxes.push([index, char, r.x, r.y, r.width, r.height]);
      unit += char.length;
    }
    return;
  }
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    let at = 0;
    for (const char of node.data) {
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + char.length);
      const r = range.getBoundingClientRect();
      boxes.push([index, char, r.x + window.scrollX, r.y + window.scrollY, r.width, r.height]);
      at += char.length;
    }
  }
});
return boxes;
"""


def character_boxes(driver: webdriver.Chrome, selector: str) -> List[Box]:
    """Every character of the elements that `selector` selects, in order, with
    the box the browser gave it."""
    return [Box(*b) for b in driver.execute_script(_BOXES, selector)]


def element_box(driver: webdriver.Chrome, selector: str) -> Optional[Box]:
    """The box of the first element `selector` selects (SVG: its bounding box
    in the picture's units), with its text; None when there is none."""
    found = driver.execute_script(
        "const e = document.querySelector(arguments[0]);"
        "if (!e) return null;"
        "if (e instanceof SVGGraphicsElement) { const b = e.getBBox(); return [b.x, b.y, b.width, b.height, e.textContent]; }"
        "const r = e.getBoundingClientRect();"
        "return [r.x + window.scrollX, r.y + window.scrollY, r.width, r.height, e.textContent];", selector)
    if found is None:
        return None
    x, y, w, h, text = found
    return Box(0, text, x, y, w, h)

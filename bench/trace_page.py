"""The benchmark's trace page row: how long the viewer's page of a trace of
10,000 calls on one screen (made by velnory_bench's trace rows as
trace-10000.jsonl.html in its directory) takes to open in headless
Chromium, through tests/browser/browser.py: the navigation's start to the
end of its load event (the page's script has selected its step by then),
the median of five opens, against 0.5 s.

    python3 bench/trace_page.py PAGE

scripts/bench.sh runs it after the benchmark. Exit status 0 when the goal
is met, 1 when not, 2 when it could not run.
"""

import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "browser"))

GOAL_MS = 500
OPENS = 5


def main() -> int:
    page = pathlib.Path(sys.argv[1])
    if not page.is_file():
        print(f"trace page: {page} is missing, no row")
        return 2
    try:
        from browser import chromium, open_file
    except ImportError as e:
        print(f"trace page: no browser ({e}), no row")
        return 2
    times = []
    with chromium() as driver:
        for _ in range(OPENS):
            driver.get("about:blank")
            open_file(driver, page)
            times.append(driver.execute_script(
                "const t = performance.getEntriesByType('navigation')[0]; return t.loadEventEnd - t.startTime;"))
    median = statistics.median(times)
    met = median <= GOAL_MS
    print(f"  {'trace page of 10000 calls opens in Chromium, ms':<48} {median:9.1f}  "
          f"({page.stat().st_size / 1e6:.3f} MB; opens {', '.join(f'{t:.0f}' for t in times)})")
    print(f"  {'trace page opens in <= 0.5 s':<46} {f'{median / 1000:.3f} s':<44} {'met' if met else 'NOT MET'}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())

"""The run's report as a person sees it: opened from file:// in headless
Chromium, failures first, each screen shown, and its links leading to the
snapshot and the trace page. A screenshot of each page goes into the
test's folder."""

import pytest

pytest.importorskip("selenium")
browser_helpers = pytest.importorskip("browser")  # tests/browser: the project's one browser helper
from selenium.webdriver.common.by import By  # noqa: E402


@pytest.fixture
def browser():
    with browser_helpers.chromium(1200, 1400) as driver:
        yield driver


def test_the_report_opens_from_file_and_leads_to_each_artifact(pytester, start_host, browser, tmp_path):
    pytester.makepyfile(test_inner="""
        import pytest

        def test_passes(terminal):
            terminal.type("passer", 6, 53)

        def test_fails(terminal):
            terminal.reset("Shown <b>as text</b>")
            assert terminal.find("Main Menu"), "not signed on"

        @pytest.mark.skip(reason="not today")
        def test_skipped():
            pass
    """)
    result = pytester.runpytest_subprocess("-p", "velnory.pytest_plugin", "-p", "no:cacheprovider",
                                           f"--velnory-host=:{start_host().port}", "--velnory-report=report.html",
                                           timeout=120)
    result.assert_outcomes(passed=1, failed=1, skipped=1)
    browser_helpers.open_file(browser, pytester.path / "report.html")
    browser_helpers.screenshot(browser, tmp_path / "report.png")
    tests = browser.find_elements(By.CSS_SELECTOR, "div.test")
    assert [t.get_attribute("class").split()[1] for t in tests] == ["failed", "passed", "skipped"]
    failed = tests[0]
    assert "test_inner.py::test_fails" in failed.text and "not signed on" in failed.text
    screen = failed.find_element(By.CSS_SELECTOR, "pre.screen")
    assert screen.is_displayed() and "Shown <b>as text</b>" in screen.text  # open, and never markup
    assert not tests[1].find_element(By.CSS_SELECTOR, "pre.screen").is_displayed()  # a pass's is folded
    tests[1].find_element(By.TAG_NAME, "summary").click()
    assert "passer" in tests[1].find_element(By.CSS_SELECTOR, "pre.screen").text
    links = {a.get_attribute("class"): a.get_attribute("href") for a in failed.find_elements(By.TAG_NAME, "a")}
    assert sorted(links) == ["html", "text", "trace", "trace_html"]
    for kind, needle in (("html", "Shown"), ("trace_html", "reset_term")):
        browser.get(links[kind])
        browser_helpers.screenshot(browser, tmp_path / f"{kind}.png")
        assert needle in browser.find_element(By.TAG_NAME, "body").text, kind


def test_hostile_report_data_runs_no_script_and_links_nothing_outside(browser, tmp_path):
    # A data file from another machine: markup in every text, an artifact
    # kind that closes its attribute, paths that leave the artifacts folder.
    from velnory import report
    hostile = '"><img src=x onerror="document.title=\'pwned\'">'
    terminal = report.record_terminal(hostile, hostile + "\n", {
        hostile: "t/terminal.html", "trace": "../../../etc/passwd", "text": "/etc/passwd"})
    data = report.new_data(hostile, hostile, "artifacts")
    data["tests"] = [report.record_test(hostile, "failed", 1, hostile, [terminal])]
    report.write_data(tmp_path / "data", data)
    out = tmp_path / "report.html"
    assert report.main(["merge", str(tmp_path / "data"), "--output", str(out)]) == 0
    browser_helpers.open_file(browser, out)
    assert browser.title == "velnory test report"
    assert not browser.find_elements(By.TAG_NAME, "img")
    hrefs = [a.get_attribute("href") for a in browser.find_elements(By.TAG_NAME, "a")]
    assert hrefs == [(tmp_path / "data" / "artifacts" / "t" / "terminal.html").as_uri()]
    assert hostile in browser.find_element(By.CSS_SELECTOR, "div.test").text

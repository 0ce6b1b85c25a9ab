"""The report data's schema (docs/report-data.schema.json), which both
writers' output is held to: the pytest plugin's here, the JUnit
extension's in its own test."""

import json
from pathlib import Path

import jsonschema

SCHEMA_PATH = Path(__file__).resolve().parents[2] / "docs" / "report-data.schema.json"


def check(data: dict) -> None:
    """Raises jsonschema.ValidationError, naming the member, when `data` is not report data."""
    schema = json.loads(SCHEMA_PATH.read_text(encoding="utf-8"))
    jsonschema.validate({k: v for k, v in data.items() if k != "source"}, schema,
                        cls=jsonschema.Draft202012Validator)

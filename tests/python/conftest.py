import json

import pytest


@pytest.fixture
def write_template(tmp_path):
    """Writes a template (a dict, or raw text) into tmp_path and returns its path as str."""

    def write(content, name="chart.json"):
        path = tmp_path / name
        if isinstance(content, (dict, list)):
            content = json.dumps(content)
        path.write_bytes(content.encode() if isinstance(content, str) else content)
        return str(path)

    return write

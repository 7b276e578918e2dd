"""The program under test: --program PATH (a build's brindlo)."""
import os

import pytest


def pytest_addoption(parser):
    parser.addoption("--program", help="the brindlo executable to run")


@pytest.fixture
def program(request):
    path = request.config.getoption("--program")
    if not path:
        raise pytest.UsageError("give the program to test: --program PATH")
    return os.path.abspath(path)

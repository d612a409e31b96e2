"""Shared pieces of the end-to-end suites: the run log, a native install of
lumo in a throw-away tree, and a Wine prefix that runs lumo.exe like a user's
machine would."""

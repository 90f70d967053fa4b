"""What lumigrab-cli's own help lists: its commands, and each command's options."""
import re
import subprocess

# "--name", "--name=value" or "-x", standing alone (not inside words like "0-9" or "x-y").
_OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*(?:=[a-z]+)?|-[A-Za-z])(?![\w-])")


def _help(cli, *args):
    run = subprocess.run([cli, *args, "--help"], capture_output=True, text=True, check=True)
    return run.stdout


def commands(cli):
    """The command names of the list that `lumigrab-cli --help` prints."""
    names = []
    listing = False
    for line in _help(cli).splitlines():
        if re.fullmatch(r"(sub)?commands:", line.strip(), re.IGNORECASE):
            listing = True
        elif listing:
            m = re.match(r"\s+([a-z][a-z0-9-]*)(\s|$)", line)
            if not m:
                break
            names.append(m.group(1))
    if not names:
        raise AssertionError("no command list in lumigrab-cli --help")
    return names


def options(cli, command):
    """Every option that `lumigrab-cli COMMAND --help` names."""
    return set(_OPTION.findall(_help(cli, command)))

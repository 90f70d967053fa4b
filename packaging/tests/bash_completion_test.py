"""Sources the bash completion in a bash of its own and completes command lines with it.

usage: bash_completion_test.py COMPLETION LUMIGRAB_CLI
"""
import os
import subprocess
import sys
import tempfile

import cli_help


def complete(script, words, folder):
    """What the completion offers for `words`, the last one being completed."""
    program = (
        'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
        '_lumigrab_cli; printf "%s\\n" "${COMPREPLY[@]}"'
    )
    run = subprocess.run(["bash", "-c", program, "bash", script, "lumigrab-cli", *words],
                         cwd=folder, capture_output=True, text=True, check=True)
    return set(filter(None, run.stdout.split("\n")))


def main():
    script, cli = os.path.abspath(sys.argv[1]), sys.argv[2]
    failures = []

    def expect(words, expected, folder):
        got = complete(script, words, folder)
        if got != expected:
            failures.append(f"{words}: expected {sorted(expected)}, got {sorted(got)}")

    with tempfile.TemporaryDirectory() as folder:
        for name in ["intro.swf", "LOUD.SWF", "notes.txt", "intro.swf.bak"]:
            open(os.path.join(folder, name), "wb").close()
        os.mkdir(os.path.join(folder, "movies"))

        expect(["co"], {"compress", "contact-sheet"}, folder)
        expect(["--v"], {"--version"}, folder)
        expect(["render", "--f"], {"--frame", "--frames", "--format", "--fail-fast"}, folder)
        expect(["render", "--format", ""], {"bmp", "jpg", "gif", "png"}, folder)
        # Movies are *.swf files in any case, and folders; other files are not offered.
        expect(["info", ""], {"intro.swf", "LOUD.SWF", "movies"}, folder)
        expect(["render", "--frame", "3", "i"], {"intro.swf"}, folder)
        # The second operand of decompress is an output folder.
        expect(["decompress", "intro.swf", ""], {"movies"}, folder)
        expect(["exe2swf", "game.exe", "n"], {"notes.txt"}, folder)

        # Nothing that the program's own help lists is missing from the completion.
        commands = cli_help.commands(cli)
        missing = set(commands) - complete(script, [""], folder)
        if missing:
            failures.append(f"commands not completed: {sorted(missing)}")
        for command in commands:
            offered = complete(script, [command, "-"], folder)
            # An option with a value in its word, such as --progress=json, stands for the option.
            offered |= {word.split("=")[0] for word in offered}
            missing = cli_help.options(cli, command) - offered
            if missing:
                failures.append(f"{command}: options not completed: {sorted(missing)}")

    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""The .deb that CPack makes: built once, unpacked into a scratch root, and checked there.

usage: package_test.py CHECK BUILD_DIR [ARGS...]
  build CPACK            make the package and unpack it into BUILD_DIR/package/root
  runs                   the installed lumigrab-cli starts with the installed libkalvex
  version VERSION        the installed lumigrab-cli --version prints "lumigrab-cli VERSION"
  man                    the installed man page renders and documents every command and option
  contents               control fields and the desktop files the package holds
  kalvex CONSUMER_DIR CC CMAKE
                         a C program builds against the installed library with pkg-config
                         and with CMake's find_package
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

import cli_help


class Package:
    def __init__(self, build_dir):
        self.dir = os.path.join(build_dir, "package")
        self.root = os.path.join(self.dir, "root")
        self.usr = os.path.join(self.root, "usr")
        self.cli = os.path.join(self.usr, "bin", "lumigrab-cli")

    def deb(self):
        debs = glob.glob(os.path.join(self.dir, "*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"expected one .deb in {self.dir}, found {debs}")
        return debs[0]

    def find(self, pattern):
        found = glob.glob(os.path.join(self.usr, pattern))
        if len(found) != 1:
            raise AssertionError(f"expected one usr/{pattern} in the package, found {found}")
        return found[0]


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{args} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return result


def build(package, cpack):
    for old in glob.glob(os.path.join(package.dir, "*.deb")):
        os.remove(old)
    shutil.rmtree(package.root, ignore_errors=True)
    config = os.path.join(os.path.dirname(package.dir), "CPackConfig.cmake")
    run([cpack, "--config", config, "-G", "DEB"])
    run(["dpkg-deb", "-x", package.deb(), package.root])


def runs(package):
    # No LD_LIBRARY_PATH: the program's RPATH finds the library beside it in the prefix.
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    run([package.cli, "--help"], env=env)
    ldd = run(["ldd", package.cli], env=env).stdout
    kalvex = re.search(r"libkalvex\.so\.\d+ => (\S+)", ldd)
    if not kalvex or not os.path.normpath(kalvex.group(1)).startswith(package.root + os.sep):
        raise AssertionError(f"lumigrab-cli does not load libkalvex from the package:\n{ldd}")


def version(package, expected):
    out = run([package.cli, "--version"]).stdout.strip()
    if out != f"lumigrab-cli {expected}":
        raise AssertionError(f"--version printed {out!r}")


def man_sections(text):
    """The rendered page's text by heading: sections (NAME, OPTIONS...) and commands."""
    sections, name = {}, None
    for line in text.splitlines():
        heading = re.match(r"(\S.*)|   (\S+)", line)
        if heading:
            name = heading.group(1) or heading.group(2)
            sections.setdefault(name, "")
        if name:
            sections[name] += line + "\n"
    return sections


def man(package):
    page = package.find("share/man/man1/lumigrab-cli.1*")
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", MANWIDTH="200")
    result = run(["man", "--warnings", "-l", page], env=env)
    if result.stderr:
        raise AssertionError(f"man warns:\n{result.stderr}")
    # Hyphens may come out as typographic ones; the commands and options are typed as ASCII.
    text = result.stdout.translate({0x2010: "-", 0x2011: "-", 0x2212: "-"})
    text = re.sub(r".\x08", "", text)
    sections = man_sections(text)
    missing = []
    for command in cli_help.commands(package.cli):
        if command not in sections:
            missing.append(command)
            continue
        # Options common to every command, such as --help, are documented once, under OPTIONS.
        documented = sections[command] + sections.get("OPTIONS", "")
        for option in cli_help.options(package.cli, command):
            if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", documented):
                missing.append(f"{command} {option}")
    for needed in ["EXIT STATUS", "EXAMPLES", "--version"]:
        if needed not in text:
            missing.append(needed)
    if missing:
        raise AssertionError(f"the man page does not document: {missing}")


def contents(package):
    fields = {}
    for field in ["Package", "Version", "Section", "Maintainer", "Depends", "Description"]:
        fields[field] = run(["dpkg-deb", "-f", package.deb(), field]).stdout.strip()
    expected = {"Package": "lumigrab", "Section": "graphics", "Maintainer": "Lumigrab developers"}
    for field, value in expected.items():
        if fields[field] != value:
            raise AssertionError(f"{field}: {fields[field]!r}, expected {value!r}")
    depends = {d.split()[0] for d in fields["Depends"].replace("|", ",").split(",") if d.strip()}
    # dpkg-shlibdeps found the libraries the programs link.
    for needed in ["libc6", "zlib1g", "libcairo2", "libavcodec59", "libqt6widgets6"]:
        if needed not in depends:
            raise AssertionError(f"Depends lacks {needed}: {fields['Depends']}")
    if "\n" not in fields["Description"]:
        raise AssertionError("the description has no long part")

    for path in ["bin/lumigrab", "include/kalvex.h", "share/applications/lumigrab.desktop",
                 "share/icons/hicolor/scalable/apps/lumigrab.svg", "share/mime/packages/lumigrab-swf.xml",
                 "share/thumbnailers/lumigrab-cli.thumbnailer",
                 "share/bash-completion/completions/lumigrab-cli"]:
        if not os.path.isfile(os.path.join(package.usr, path)):
            raise AssertionError(f"the package lacks usr/{path}")
    soname = package.find("lib*/libkalvex.so.1")
    if os.readlink(package.find("lib*/libkalvex.so")) != "libkalvex.so.1" or not os.path.islink(soname):
        raise AssertionError("libkalvex's links are not libkalvex.so -> libkalvex.so.1 -> the library")

    run(["desktop-file-validate", os.path.join(package.usr, "share/applications/lumigrab.desktop")])
    thumbnailer = open(os.path.join(package.usr, "share/thumbnailers/lumigrab-cli.thumbnailer")).read()
    if "TryExec=lumigrab-cli" not in thumbnailer or "application/x-shockwave-flash" not in thumbnailer:
        raise AssertionError(f"thumbnailer entry:\n{thumbnailer}")

    # The MIME database that the installed file gives: the name, the alias and all three signatures.
    with tempfile.TemporaryDirectory() as mime:
        os.mkdir(os.path.join(mime, "packages"))
        shutil.copy(os.path.join(package.usr, "share/mime/packages/lumigrab-swf.xml"), os.path.join(mime, "packages"))
        run(["update-mime-database", mime])
        globs = open(os.path.join(mime, "globs2")).read()
        aliases = open(os.path.join(mime, "aliases")).read()
        magic = open(os.path.join(mime, "magic"), "rb").read()
        if "application/vnd.adobe.flash.movie:*.swf" not in globs:
            raise AssertionError(f"no *.swf glob:\n{globs}")
        if "application/x-shockwave-flash application/vnd.adobe.flash.movie" not in aliases:
            raise AssertionError(f"no application/x-shockwave-flash alias:\n{aliases}")
        for signature in [b"FWS", b"CWS", b"ZWS"]:
            if b"\x00\x03" + signature not in magic:
                raise AssertionError(f"no magic for {signature}")


def kalvex(package, consumer_dir, cc, cmake):
    libdir = os.path.dirname(package.find("lib*/libkalvex.so"))
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"), LD_LIBRARY_PATH=libdir)
    with tempfile.TemporaryDirectory() as work:
        flags = run(["pkg-config", "--cflags", "--libs", "kalvex"], env=env).stdout.split()
        program = os.path.join(work, "with_pkg_config")
        run([cc, "-o", program, os.path.join(consumer_dir, "consumer.c"), *flags], env=env)
        run([program], env=env)

        build = os.path.join(work, "cmake")
        run([cmake, "-S", consumer_dir, "-B", build, "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={package.usr}"])
        run([cmake, "--build", build])
        run([os.path.join(build, "consumer")])


def main():
    check, package = sys.argv[1], Package(sys.argv[2])
    args = sys.argv[3:]
    {"build": build, "runs": runs, "version": version, "man": man, "contents": contents,
     "kalvex": kalvex}[check](package, *args)


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print(e, file=sys.stderr)
        sys.exit(1)

# SPDX-License-Identifier: Apache-2.0
# The lexer of --highlight, run by quarndel as `python3 -I -c SCRIPT LANGUAGE` (the build embeds
# this file in the program, so that it needs no path of its own; -I keeps the environment's
# PYTHON* variables, the user's site folder and the current folder out of what runs). One process
# serves a whole run:
#
#   It imports Pygments and checks LANGUAGE (empty: any language will do), then writes "ready".
#   Exit status 3: Pygments cannot be imported; 4: no lexer has that name.
#
#   Each request is "L N" and the N bytes of a file name, then the text in pieces, each "N" and N
#   bytes of UTF-8, up to a piece of 0 bytes. The text is lexed by LANGUAGE, or else by the
#   lexer that the first of these names: a mode line (Emacs' -*- C++ -*- or mode: c++ on the
#   first line, or the second after a #! line; vim's vim: ft=sh in the first or last five lines),
#   the file name, the #! line's interpreter, and the content, where a lexer is sure of it:
#   Pygments' score 1.0, no error token in the first 64 Ki characters, and less than half of
#   them comments or plain text. (Measured on 1 455 files of a Debian system without a #! line,
#   given without their names: 56 guessed, 50 of them right. Pygments' own guess, the best
#   score however low, was right for about a quarter of them.)
#
#   The answer is one line "HOW NAME", HOW saying what chose the lexer ("given", "mode",
#   "name", "interpreter", "content"; "-" with no NAME when no lexer claims the text), then one
#   line "S FIRST END" or "I FIRST END" for each stretch of characters to strike twice or to
#   set in italics, in order, FIRST and END counting characters from 0, and a line "E".
#
# The requests end with the input.
import collections
import os
import re
import sys
import threading

try:
    from pygments.lexers import get_lexer_by_name, guess_lexer_for_filename
    from pygments.lexers import _iter_lexerclasses
    from pygments.token import Comment, Error, Keyword, Name, Operator, Text
    from pygments.util import ClassNotFound
except ImportError as error:
    sys.stderr.write("cannot import Pygments: %s\n" % error)
    sys.exit(3)

STRIKE = "S"
ITALIC = "I"
FUNCTION = "F"  # a function's name: struck twice where the function is defined

# Which tokens print in which of the printer's modes, the first row that holds a token's type
# deciding: keywords (with the type names and word operators such as Python's "and") and the
# names of functions where they are defined struck twice, comments in italics; preprocessor
# lines, strings, numbers, other names and the rest plain.
MARKS = (
    (Comment.Preproc, None),
    (Comment.PreprocFile, None),
    (Comment, ITALIC),
    (Keyword, STRIKE),
    (Operator.Word, STRIKE),
    (Name.Function, FUNCTION),
)

# The text as the lexer gets it is the text itself: no line end added, none removed.
OPTIONS = {"stripnl": False, "stripall": False, "ensurenl": False}


class MarkOfType(dict):
    def __missing__(self, token_type):
        mark = next((mark for kind, mark in MARKS if token_type in kind), None)
        self[token_type] = mark
        return mark


# How far the content guess and the mode lines look.
GUESS_CHARACTERS = 1 << 16
MODE_LINES = 5

# Interpreters and mode names that Pygments knows by another name.
OTHER_NAMES = {
    "dash": "sh", "ash": "sh", "mksh": "ksh", "busybox": "sh", "shell-script": "sh", "gawk": "awk",
    "mawk": "awk", "nawk": "awk", "node": "javascript", "nodejs": "javascript", "rscript": "r",
    "tclsh": "tcl", "wish": "tcl", "pwsh": "powershell", "guile": "scheme", "sbcl": "common-lisp",
    "runghc": "haskell", "runhaskell": "haskell", "cperl": "perl", "nxml": "xml", "gmake": "make",
    "makefile-gmake": "make", "makefile-bsdmake": "make", "dosini": "ini", "js2": "javascript",
}

EMACS_MODE = re.compile(r"-\*-(.*?)-\*-")
VIM_MODE = re.compile(r"(?:^|\s)(?:vi|vim|ex)(?:[<=>]?\d*)?:.*?(?:\s|:)(?:ft|filetype|syn|syntax)=([^:\s]+)")


def lexer_named(name):
    """The lexer of an interpreter's or an editor mode's name, or None."""
    name = name.strip().lower()
    if name.endswith("-mode"):
        name = name[:-5]
    for candidate in (name, OTHER_NAMES.get(name), re.sub(r"[\d.\-]+$", "", name)):
        if not candidate:
            continue
        candidate = OTHER_NAMES.get(candidate, candidate)
        try:
            return get_lexer_by_name(candidate, **OPTIONS)
        except ClassNotFound:
            continue
    return None


def lexer_of_mode_line(beginning, ending):
    lines = beginning.split("\n", MODE_LINES)[:MODE_LINES]
    emacs_lines = lines[1:2] if lines and lines[0].startswith("#!") else lines[:1]
    for line in emacs_lines:
        found = EMACS_MODE.search(line)
        if not found:
            continue
        setting = found.group(1)
        if ":" not in setting:
            return lexer_named(setting)
        for pair in setting.split(";"):
            variable, _, value = pair.partition(":")
            if variable.strip().lower() == "mode":
                return lexer_named(value)
    for line in lines + ending.split("\n")[-MODE_LINES:]:
        found = VIM_MODE.search(line)
        if found:
            return lexer_named(found.group(1))
    return None


def lexer_of_interpreter(beginning):
    if not beginning.startswith("#!"):
        return None
    words = beginning[2:].split("\n", 1)[0].split()
    if not words:
        return None
    program = os.path.basename(words[0])
    if program == "env":
        # env's options and NAME=value settings come before the program; -S splits the rest.
        rest = [word for word in words[1:] if not word.startswith("-") and "=" not in word]
        program = os.path.basename(rest[0]) if rest else ""
    return lexer_named(program) if program else None


def is_sure(lexer_class, beginning):
    """The lexer, when it reads the text's beginning without an error token and finds more in it
    than comments and plain text (a lexer that takes anything else for a comment is sure of
    everything); else None."""
    plain = 0
    try:
        lexer = lexer_class(**OPTIONS)
        for _, token_type, value in lexer.get_tokens_unprocessed(beginning):
            if token_type in Error:
                return None
            if token_type in Comment or token_type in Text:
                plain += len(value)
    except Exception:
        return None
    return lexer if 2 * plain < len(beginning) else None


def lexer_of_content(beginning):
    for lexer_class in _iter_lexerclasses():
        try:
            score = lexer_class.analyse_text(beginning)
        except Exception:
            continue
        if score is not None and score >= 1.0:
            lexer = is_sure(lexer_class, beginning)
            if lexer is not None:
                return lexer
    return None


def choose_lexer(language, name, text):
    if language:
        return "given", get_lexer_by_name(language, **OPTIONS)
    beginning = text[:GUESS_CHARACTERS]
    lexer = lexer_of_mode_line(beginning, text[-GUESS_CHARACTERS:])
    if lexer is not None:
        return "mode", lexer
    if name:
        try:
            return "name", guess_lexer_for_filename(name, beginning, **OPTIONS)
        except ClassNotFound:
            pass
    lexer = lexer_of_interpreter(beginning)
    if lexer is not None:
        return "interpreter", lexer
    lexer = lexer_of_content(beginning)
    if lexer is not None:
        return "content", lexer
    return "-", None


# A function's name is taken as where it is defined when a word that defines one stands right
# before it (def, sub, fn ...), or when its parameter list follows it and then a body ({) before
# any ;, }, = or :. The list and the body are looked for this many tokens ahead.
DEFINING_WORDS = {"def", "sub", "fn", "fun", "func", "function", "proc", "procedure", "method", "defun",
                  "defn", "defmacro"}
LOOK_AHEAD_TOKENS = 256


def has_body(upcoming):
    depth = 0
    opened = False
    for count, (_, _, value) in enumerate(upcoming):
        if count == LOOK_AHEAD_TOKENS:
            break
        if not opened and value.isspace():
            continue
        if value == "(":
            depth += 1
            opened = True
        elif not opened:
            return False
        elif value == ")":
            depth -= 1
            if depth < 0:
                return False
        elif depth == 0 and value == "{":
            return True
        elif depth == 0 and value in (";", "}", "=", ":"):
            return False
    return False


def stretches(lexer, text):
    """(mark, first, end) for every run of tokens with one mark. Only a token that stands in the
    text where the lexer says is taken: a lexer that reshapes its input marks nothing wrongly."""
    mark_of = MarkOfType()
    mark, first, end = None, 0, 0
    defining_end = -1  # where the last word that defines a function ended
    tokens = lexer.get_tokens_unprocessed(text)
    upcoming = collections.deque()  # tokens looked at ahead of a function's name, taken next

    def looked_at():
        while upcoming:
            yield upcoming.popleft()

    # Most tokens have no mark: they are taken straight from the lexer in the loop below, and
    # only after a function's name, while tokens looked at ahead wait, from those first.
    source = tokens
    while True:
        for index, token_type, value in source:
            this = mark_of[token_type]
            if this is None or not value or index < end or not text.startswith(value, index):
                continue
            if this == FUNCTION:
                for token in tokens:
                    upcoming.append(token)
                    if len(upcoming) >= LOOK_AHEAD_TOKENS:
                        break
                after_word = defining_end >= 0 and text[defining_end:index].isspace()
                if not after_word and not has_body(upcoming):
                    if source is tokens and upcoming:
                        break
                    continue
                this = STRIKE
            elif this == STRIKE and value in DEFINING_WORDS:
                defining_end = index + len(value)
            if this == mark and index == end:
                end = index + len(value)
            else:
                if mark is not None:
                    yield mark, first, end
                mark, first, end = this, index, index + len(value)
            if source is tokens and upcoming:
                break
        else:
            if source is tokens:
                break
            source = tokens
            continue
        source = looked_at()
    if mark is not None:
        yield mark, first, end


def in_a_thread_of_its_own(work):
    """Runs work() in a new thread, and raises here what it raised.

    The lexing runs there because of glibc's malloc (2.36, Debian 12) and CPython's regular
    expressions (3.11): every match of a pattern allocates and frees a data stack of a little over
    1 KiB, which Python takes from malloc and glibc keeps in no per-thread cache. In the main
    thread that memory comes from the main arena, which the imports of the lexers have left in
    pieces (choosing a lexer by name or by content imports them all), and each of these mallocs
    then sorts and joins free chunks: Pygments' C lexer took 20 to 25 % longer there than in a
    bare python3 (measured on 3 MB of C, with the same instructions of its own). A new thread
    allocates from an arena of its own, where that memory comes back whole."""
    failures = []

    def run():
        try:
            work()
        except BaseException as error:
            failures.append(error)

    # A daemon, so that an interrupt of the main thread ends the process.
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join()
    if failures:
        raise failures[0]


def read_request(source):
    header = source.readline()
    if not header:
        return None
    if not header.startswith(b"L "):
        raise ValueError("a request that does not begin with L: %r" % header[:40])
    name = os.fsdecode(source.read(int(header[2:])))
    pieces = []
    while True:
        size = int(source.readline())
        if size == 0:
            break
        pieces.append(source.read(size))
    return name, b"".join(pieces).decode("utf-8", "surrogatepass")


def main(arguments):
    language = arguments[0] if arguments else ""
    if language:
        try:
            get_lexer_by_name(language)
        except ClassNotFound:
            sys.exit(4)
    source = sys.stdin.buffer
    out = sys.stdout.buffer
    out.write(b"ready\n")
    out.flush()
    while True:
        request = read_request(source)
        if request is None:
            return
        name, text = request
        how, lexer = choose_lexer(language, name, text)
        if lexer is None or lexer.aliases[:1] == ["text"]:
            out.write(b"- \n")
        else:
            out.write(("%s %s\n" % (how, lexer.name.replace("\n", " "))).encode("utf-8", "replace"))
            in_a_thread_of_its_own(lambda: out.writelines(("%s %d %d\n" % stretch).encode()
                                                          for stretch in stretches(lexer, text)))
        out.write(b"E\n")
        out.flush()


main(sys.argv[1:])

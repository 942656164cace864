# SPDX-License-Identifier: Apache-2.0
# The lexer of --highlight, run by quarndel as `python3 -c SCRIPT ...` (the build embeds this
# file in the program, so that it needs no path of its own):
#
#   check LANGUAGE        exit 0 when Pygments can be imported and knows LANGUAGE (empty: any)
#   lex LANGUAGE NAME     the text on standard input is lexed: by LANGUAGE when it is not
#                         empty, else by the lexer that the file name NAME and then the content
#                         suggest; the text comes as UTF-32 in little-endian order, four bytes a
#                         character; standard output gets the lexer's name on the first line
#                         ("-" when none claims the text) and then one line "S FIRST END" or
#                         "I FIRST END" for each stretch of characters to strike twice or set in
#                         italics, in order, FIRST and END counting characters from 0
#
# Exit status 3: Pygments cannot be imported; 4: no lexer has that name.
import sys

# python3 -c puts the current folder first on the module path, where a listing's own
# pygments.py or token.py would stand in for the library's.
if sys.path and sys.path[0] in ("", "."):
    del sys.path[0]

try:
    from pygments.lexers import get_lexer_by_name, guess_lexer, guess_lexer_for_filename
    from pygments.token import Comment, Keyword, Operator
    from pygments.util import ClassNotFound
except ImportError as error:
    sys.stderr.write("cannot import Pygments: %s\n" % error)
    sys.exit(3)

STRIKE = "S"
ITALIC = "I"

# Which tokens print in which of the printer's modes, the first row that holds a token's type
# deciding: keywords (with the type names and word operators such as Python's "and") struck
# twice, comments in italics; preprocessor lines, strings, numbers, names and the rest plain.
MARKS = (
    (Comment.Preproc, None),
    (Comment.PreprocFile, None),
    (Comment, ITALIC),
    (Keyword, STRIKE),
    (Operator.Word, STRIKE),
)

# The text as the lexer gets it is the text itself: no line end added, none removed.
OPTIONS = {"stripnl": False, "stripall": False, "ensurenl": False}


MARK_OF_TYPE = {}


def mark_of(token_type):
    if token_type not in MARK_OF_TYPE:
        MARK_OF_TYPE[token_type] = next((mark for kind, mark in MARKS if token_type in kind), None)
    return MARK_OF_TYPE[token_type]


# The guess from the content reads the text's beginning only: every lexer's test runs over it.
GUESS_CHARACTERS = 1 << 16


def choose_lexer(language, name, text):
    if language:
        return get_lexer_by_name(language, **OPTIONS)
    beginning = text[:GUESS_CHARACTERS]
    if name:
        try:
            return guess_lexer_for_filename(name, beginning, **OPTIONS)
        except ClassNotFound:
            pass
    try:
        return guess_lexer(beginning, **OPTIONS)
    except ClassNotFound:
        return None


def stretches(lexer, text):
    """(mark, first, end) for every run of tokens with one mark. Only a token that stands in the
    text where the lexer says is taken: a lexer that reshapes its input marks nothing wrongly."""
    mark, first, end = None, 0, 0
    for index, token_type, value in lexer.get_tokens_unprocessed(text):
        this = mark_of(token_type)
        if this is None or not value or text[index:index + len(value)] != value or index < end:
            continue
        if this == mark and index == end:
            end = index + len(value)
            continue
        if mark is not None:
            yield mark, first, end
        mark, first, end = this, index, index + len(value)
    if mark is not None:
        yield mark, first, end


def lex(language, name):
    text = sys.stdin.buffer.read().decode("utf-32-le")
    lexer = choose_lexer(language, name, text)
    out = sys.stdout
    if lexer is None or lexer.aliases[:1] == ["text"]:
        out.write("-\n")
        return
    out.write(lexer.name.replace("\n", " ") + "\n")
    out.writelines("%s %d %d\n" % stretch for stretch in stretches(lexer, text))


def main(arguments):
    command, language = arguments[0], arguments[1]
    if command == "check":
        if language:
            try:
                get_lexer_by_name(language)
            except ClassNotFound:
                sys.exit(4)
        return
    try:
        lex(language, arguments[2])
    except ClassNotFound:
        sys.exit(4)


main(sys.argv[1:])

"""Where each fault of scripts/mutations.txt goes: a function (or a class, or a table) found by its name in
any source file, and a pattern found once inside it.

A fault names no file, so that it stays valid when its function moves to another file, when a file is split,
or when the code around it is reindented or rewrapped. scripts/mutate reads the list through this module.
"""

import re
import sys
from dataclasses import dataclass
from pathlib import Path

SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".cc")
# Test code: a fault planted there would test nothing.
LEFT_OUT = ("tests/", "fuzz/", "bench/", "build/")
CONTROL_WORDS = {"if", "else", "for", "while", "switch", "do", "try", "catch", "case", "default", "return",
                 "throw", "co_return"}
# Words that end a head without being the name of what it opens.
QUALIFIER_WORDS = {"const", "override", "final", "noexcept", "mutable", "volatile"}
NAME = r"[A-Za-z_]\w*"
OPERATOR = r"operator\s*(?:\(\s*\)|\[\s*\]|[^\s\w(]+|\s\w+)"


@dataclass
class Fault:
    number: int
    name: str
    anchor: str  # the function's name, Class::Name where one name is not enough
    within: str  # a folder or a file that the search keeps to; "" for the whole tree
    description: str
    find: str
    replace: str
    line: int  # where it starts in the list, for messages
    # Where the pattern was found: filled by Locate.
    path: str = ""
    start: int = 0
    end: int = 0
    problem: str = ""

    def Where(self):
        return f"{self.anchor} in {self.within}" if self.within else self.anchor


def Dedent(lines):
    """The pattern's lines and the replacement's lose the indentation they all share."""
    shared = min((len(line) - len(line.lstrip()) for line in lines if line.strip()), default=0)
    return [line[shared:] for line in lines]


def ParseList(text, source="mutations.txt"):
    """The list's format is described at the top of scripts/mutations.txt."""
    faults = []
    current = None
    finds, replaces = [], []

    def Finish():
        if current is None:
            return
        if not any(line.strip() for line in finds):
            sys.exit(f"{source}:{current.line}: fault '{current.name}' has no '-' line")
        both = Dedent(finds + replaces)
        current.find = "\n".join(both[:len(finds)])
        current.replace = "\n".join(both[len(finds):])
        faults.append(current)

    for number, raw in enumerate(text.splitlines(), 1):
        if raw.startswith("#") or (not raw.strip() and current is None):
            continue
        if raw.startswith("["):
            Finish()
            name, _, anchor = raw[1:].partition("]")
            anchor, _, within = anchor.strip().partition(" in ")
            current = Fault(len(faults) + 1, name.strip(), anchor.strip(), within.strip().rstrip("/"), "", "",
                            "", number)
            finds, replaces = [], []
            if not current.name or not re.fullmatch(rf"(?:{NAME}::)*(?:~?{NAME}|{OPERATOR})", current.anchor):
                sys.exit(f"{source}:{number}: expected '[name] Function' or '[name] Function in folder'")
            if any(f.name == current.name for f in faults):
                sys.exit(f"{source}:{number}: a second fault named '{current.name}'")
        elif current is None:
            sys.exit(f"{source}:{number}: text before the first '[name] Function'")
        elif raw.startswith("-"):
            finds.append(raw[1:])
        elif raw.startswith("+"):
            replaces.append(raw[1:])
        elif not raw.strip():
            continue
        elif current.description:
            sys.exit(f"{source}:{number}: a second description line for '{current.name}'")
        else:
            current.description = raw.strip()
    Finish()
    return faults


def Blank(text):
    """The text with its comments, literals and preprocessor lines turned to spaces (line breaks kept), so
    that no brace or parenthesis in them is taken for code. Positions stay those of the text."""
    out = list(text)
    i, n = 0, len(text)

    def Clear(begin, end):
        for k in range(begin, min(end, n)):
            if out[k] != "\n":
                out[k] = " "

    lineStart = True
    while i < n:
        c = text[i]
        if lineStart and c == "#":
            end = i
            while end < n and (text[end] != "\n" or text[end - 1] == "\\"):
                end += 1
            Clear(i, end)
            i = end
            continue
        if c == "\n":
            lineStart = True
            i += 1
            continue
        if not c.isspace():
            lineStart = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            Clear(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            Clear(i, end)
            i = end
        elif c == '"' and i > 0 and text[i - 1] == "R":
            delimiter = text[i + 1:text.find("(", i)]
            end = text.find(")" + delimiter + '"', i)
            end = n if end < 0 else end + len(delimiter) + 2
            Clear(i + 1, end - 1)
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isdigit() and i + 1 < n and text[i + 1].isalnum():
                i += 1  # a digit separator
                continue
            end = i + 1
            while end < n and text[end] != c and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            Clear(i + 1, end)
            i = end + 1
        else:
            i += 1
    return "".join(out)


@dataclass
class Scope:
    """A function, a class or a table: a name and the text from its head to its closing brace."""
    qualified: list  # the names of the functions and classes it is in, then its own
    kind: str  # "function", "lambda", "type" or "variable"
    start: int
    end: int


def TopLevel(head):
    """The characters of `head` outside any (), [] or {}, and the brackets that open and close those at the
    top: a list of (position, character)."""
    depth = 0
    for position, c in enumerate(head):
        if c in ")]}":
            depth = max(0, depth - 1)
        if depth == 0:
            yield position, c
        if c in "([{":
            depth += 1


def Classify(head):
    """What a '{' opens, from the head before it: (kind, name). The kinds are those of Scope, and "block"
    (a body that belongs to the scope around it), "namespace" (it adds no name) and "expression" (a braced
    value: the head goes on after it)."""
    text = " ".join(head.split())
    text = re.sub(r"^(?:(?:public|private|protected)\s*:\s*)+", "", text)
    text = re.sub(r"^template\s*<.*?>\s*(?=[A-Za-z_])", "", text)
    text = re.sub(r"\[\[.*?\]\]\s*", "", text)
    first = re.match(r"\w*", text).group()
    if not text or first in CONTROL_WORDS:
        return "block", ""
    if first in ("namespace", "extern"):
        return "namespace", ""
    if first in ("class", "struct", "union", "enum"):
        found = re.match(rf"(?:enum\s+(?:class|struct)|class|struct|union|enum)\s+(?:alignas\([^)]*\)\s*)?"
                         rf"({NAME})\s*(.*)$", text)
        if found and (not found.group(2) or re.match(r"final\b|:[^:]", found.group(2))):
            return "type", found.group(1)
    top = list(TopLevel(text))
    equals = [p for p, c in top if c == "=" and text[p - 1:p] not in ("=", "!", "<", ">", "+", "-", "*", "/",
                                                                     "|", "&", "^", "%")
              and text[p + 1:p + 2] != "=" and not text[:p].rstrip().endswith("operator")]
    if equals:
        before, after = text[:equals[-1]].rstrip(), text[equals[-1] + 1:].strip()
        before = re.sub(r"(\[[^]]*\])+$", "", before).rstrip()
        name = re.search(rf"({NAME})$", before)
        if name and not after:
            return "variable", name.group(1)
        if name and after.startswith("["):
            return "lambda", name.group(1)
        return "expression", ""
    if text.startswith("["):
        return "block", ""  # a lambda that no name holds
    opening = next((p for p, c in top if c == "("), None)
    operator = re.search(rf"((?:{NAME}\s*::\s*)*{OPERATOR})\s*\(", text)
    if operator and (opening is None or operator.start() <= opening):
        return "function", re.sub(r"\s", "", operator.group(1))
    if opening is not None:
        name = re.search(rf"((?:{NAME}\s*::\s*)*~?{NAME})\s*$", text[:opening])
        closing = next((p for p, c in top if c == ")" and p > opening), len(text))
        rest = text[closing + 1:]  # after the parameters
        if re.search(r"(?<!:):(?!:)", rest) and re.search(r"\w$", text):
            return "expression", ""  # a member given its value in a constructor's list
        if name and not re.search(r"\b(?:new|return)\s*$", text[:name.start()]):
            return "function", re.sub(r"\s", "", name.group(1))
        return "expression", ""
    name = re.search(rf"({NAME})$", text)
    if name and name.group(1) not in QUALIFIER_WORDS and " " in text:
        return "variable", name.group(1)
    return "expression", ""


def Scopes(text):
    """The named scopes of a C++ source, outer ones before those inside them."""
    code = Blank(text)
    scopes = []
    stack = []  # per open brace: (the scope it opened or None, kind, head start, parentheses, names)
    head, parens, names = 0, 0, []
    for i, c in enumerate(code):
        if c in "([":
            parens += 1
        elif c in ")]":
            parens = max(0, parens - 1)
        elif c == ";" and parens == 0:
            head = i + 1
        elif c == "{":
            kind, name = ("expression", "") if parens else Classify(code[head:i])
            scope = None
            if name:
                begin = head + len(code[head:i]) - len(code[head:i].lstrip())
                scope = Scope(names + name.split("::"), kind, begin, i)
                scopes.append(scope)
            stack.append((scope, kind, head, parens, names))
            if scope and kind != "variable":
                names = scope.qualified
            head, parens = i + 1, 0
        elif c == "}" and stack:
            scope, kind, outerHead, parens, names = stack.pop()
            if scope:
                # A table or a class ends with its ';', which a pattern may take in.
                after = re.match(r"\s*;", code[i + 1:i + 200]) if kind in ("variable", "type") else None
                scope.end = i + 1 + (after.end() if after else 0)
            head = outerHead if kind == "expression" else i + 1
    return [scope for scope in scopes if scope.end]


def IsWord(c):
    return c.isalnum() or c == "_"


def Squeeze(text):
    """The text without its spaces and line breaks but a single space between two words; and for each
    character left, its position in the text."""
    kept, where = [], []
    i, n = 0, len(text)
    while i < n:
        if text[i].isspace():
            j = i
            while j < n and text[j].isspace():
                j += 1
            if kept and j < n and IsWord(kept[-1]) and IsWord(text[j]):
                kept.append(" ")
                where.append(i)
            i = j
            continue
        kept.append(text[i])
        where.append(i)
        i += 1
    return "".join(kept), where


class Source:
    """One file of the tree, read once: its text, its scopes, and where a pattern occurs in it."""

    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.scopes = Scopes(text)
        self.squeezed, self.where = Squeeze(text)

    def Find(self, pattern):
        """Where the pattern occurs, as (start, end) in the text, whatever the spaces and line breaks. A
        pattern that starts or ends with a word does not match within a longer word."""
        wanted, _ = Squeeze(pattern)
        found = []
        at = self.squeezed.find(wanted)
        while at >= 0 and wanted:
            start, end = self.where[at], self.where[at + len(wanted) - 1] + 1
            cut = ((IsWord(wanted[0]) and start > 0 and IsWord(self.text[start - 1])) or
                   (IsWord(wanted[-1]) and end < len(self.text) and IsWord(self.text[end])))
            if not cut:
                found.append((start, end))
            at = self.squeezed.find(wanted, at + 1)
        return found

    def Line(self, position):
        return self.text.count("\n", 0, position) + 1


class Sources:
    """The source files that faults may be planted in, each read on first use."""

    def __init__(self, root, files):
        self.root = Path(root)
        self.names = sorted(name for name in files if name.endswith(SOURCE_ENDINGS) and
                            not name.startswith(LEFT_OUT))
        self.sources = {}

    def Get(self, name):
        if name not in self.sources:
            self.sources[name] = Source(name, (self.root / name).read_text(errors="replace"))
        return self.sources[name]

    def Locate(self, fault):
        """Finds the fault's place: sets its path, start and end, or its problem."""
        parts = fault.anchor.split("::")
        within = [name for name in self.names if not fault.within or name == fault.within or
                  name.startswith(fault.within + "/")]
        places = " in " + fault.within if fault.within else ""
        found, hits = [], set()
        for name in within:
            source = self.Get(name)
            mine = [scope for scope in source.scopes if scope.qualified[-len(parts):] == parts]
            if not mine:
                continue
            found += [f"{name}:{source.Line(scope.start)}" for scope in mine]
            for start, end in source.Find(fault.find):
                if any(scope.start <= start and end <= scope.end for scope in mine):
                    hits.add((name, start, end))
        fault.path, fault.problem = "", ""
        if not found:
            fault.problem = f"no function {fault.anchor}{places}"
        elif len(hits) != 1:
            where = ", ".join(f"{name}:{self.Get(name).Line(start)}" for name, start, _ in sorted(hits))
            fault.problem = (f"its pattern is not in {fault.anchor} ({', '.join(found)})" if not hits else
                             f"its pattern is in {fault.anchor} {len(hits)} times ({where})")
        else:
            fault.path, fault.start, fault.end = hits.pop()
        return not fault.problem

    def Planted(self, fault):
        """The text of the fault's file with the fault in it. The replacement's first line takes the
        pattern's place; each further line keeps its indentation relative to the pattern's first line."""
        text = self.Get(fault.path).text
        lineStart = text.rfind("\n", 0, fault.start) + 1
        indent = re.match(r"[ \t]*", text[lineStart:]).group()
        first = fault.find.splitlines()[0]
        shift = len(first) - len(first.lstrip())
        lines = fault.replace.splitlines()
        further = [" " * max(0, len(indent) - shift + len(line) - len(line.lstrip())) + line.lstrip()
                   if line.strip() else "" for line in lines[1:]]
        replaced = "\n".join([lines[0].lstrip()] + further) if lines else ""
        # An empty first line leaves no indentation behind.
        start = lineStart if not lines or not lines[0].strip() and not text[lineStart:fault.start].strip() \
            else fault.start
        return text[:start] + replaced + text[fault.end:]

    def Location(self, fault):
        return f"{fault.path}:{self.Get(fault.path).Line(fault.start)}"

#!/usr/bin/env python3
"""Derives the scanner and parser tables of the measure parser and prints them as C++.

The build does not run this: its output is committed as uConversion_IMPL.tables.inc, and the
rules and grammar below are that file's documentation; scripts/check_generated.py, run with the
tests, fails when the two part. Rerun it after changing them:

    python3 conversion/uConversion_IMPL.tables.py > conversion/uConversion_IMPL.tables.inc

Scanner rules, in priority order (longest match first, then the earliest rule):
  1  [0-9]+ ([.,][0-9]+)? ([Ee][+-]?[0-9]+)?   NUMBER (ILLEGAL when it does not convert)
  2  [A-Za-z"']+                                WORD
  3  " "                                        skipped
  4  any byte but LF and NUL                    the byte's own token
  5  LF                                         token 10

Grammar (yacc notation), with the precedences lowest first:
  %left '+' '-'
  %left '*' '/'
  %right UMINUS
  input :                        (1)
        | input expr WORD        (2)
        | input expr             (3)
  expr  : '(' expr ')'           (4)
        | expr expr              (5)
        | expr '+' expr          (6)
        | expr '-' expr          (7)
        | expr '*' expr          (8)
        | expr '/' expr          (9)
        | '-' expr %prec UMINUS  (10)
        | NUMBER                 (11)

Construction: LALR(1) (canonical LR(1) sets merged by core). Conflicts as in yacc: among the
reductions on one look-ahead the earliest rule wins; a shift against that rule goes to the
higher precedence (equal: left association reduces) and is taken when either side has none. A
state whose only actions are one reduction reduces by default without reading a token.
"""

import sys

# ---------------------------------------------------------------------------------------------
# Scanner: Thompson NFA of the rules, subset construction over the 256 byte values.


class Nfa:
    def __init__(self):
        self.edges = []  # per state: list of (byte set or None for epsilon, target)
        self.accept = {}  # state -> rule

    def state(self):
        self.edges.append([])
        return len(self.edges) - 1

    def edge(self, a, chars, b):
        self.edges[a].append((chars, b))


def chars(*ranges):
    s = set()
    for r in ranges:
        if isinstance(r, str):
            s.update(ord(c) for c in r)
        else:
            s.update(range(r[0], r[1] + 1))
    return frozenset(s)


DIGIT = chars((48, 57))
LETTER = chars((65, 90), (97, 122), '"\'')
ANY_BUT_LF_NUL = frozenset(set(range(256)) - {0, 10})

# Regular expressions as nested tuples: ("set", chars), ("seq", a, b...), ("opt", a), ("plus", a).


def build(nfa, expr, start):
    """Adds expr to nfa from start; returns its end state."""
    kind = expr[0]
    if kind == "set":
        end = nfa.state()
        nfa.edge(start, expr[1], end)
        return end
    if kind == "seq":
        for part in expr[1:]:
            start = build(nfa, part, start)
        return start
    if kind == "opt":
        end = build(nfa, expr[1], start)
        nfa.edge(start, None, end)
        return end
    if kind == "plus":
        inner = nfa.state()
        nfa.edge(start, None, inner)
        end = build(nfa, expr[1], inner)
        nfa.edge(end, None, inner)
        return end
    raise ValueError(kind)


def S(c):
    return ("set", c)


RULES = [
    ("NUMBER", ("seq", ("plus", S(DIGIT)), ("opt", ("seq", S(chars(".,")), ("plus", S(DIGIT)))),
                ("opt", ("seq", S(chars("Ee")), ("opt", S(chars("+-"))), ("plus", S(DIGIT)))))),
    ("WORD", ("plus", S(LETTER))),
    ("blank", S(chars(" "))),
    ("character", S(ANY_BUT_LF_NUL)),
    ("line feed", S(chars("\n"))),
]


def scanner_dfa():
    nfa = Nfa()
    start = nfa.state()
    for number, (_, expr) in enumerate(RULES, 1):
        s = nfa.state()
        nfa.edge(start, None, s)
        nfa.accept[build(nfa, expr, s)] = number

    def closure(states):
        stack, seen = list(states), set(states)
        while stack:
            for c, t in nfa.edges[stack.pop()]:
                if c is None and t not in seen:
                    seen.add(t)
                    stack.append(t)
        return frozenset(seen)

    first = closure({start})
    # States 0 and 1 are the start state in and at the beginning of a line: the rules have no
    # anchors, so both are the same set.
    order, index = [first, first], {first: 0}
    dfa = []
    i = 0
    while i < len(order):
        current = order[i]
        rules = sorted({nfa.accept[s] for s in current if s in nfa.accept})
        by_byte = {}
        for byte in range(256):
            targets = set()
            for s in current:
                for c, t in nfa.edges[s]:
                    if c is not None and byte in c:
                        targets.add(t)
            if targets:
                by_byte[byte] = closure(targets)
        transitions = {}
        for byte, target in by_byte.items():
            if target not in index:
                index[target] = len(order)
                order.append(target)
            transitions.setdefault(index[target], set()).add(byte)
        dfa.append((rules, sorted(transitions.items())))
        i += 1
    return dfa


# ---------------------------------------------------------------------------------------------
# Parser: LALR(1).

TOKENS = {"$end": 0, "'('": 40, "')'": 41, "'*'": 42, "'+'": 43, "'-'": 45, "'/'": 47,
          "error": 256, "NUMBER": 257, "WORD": 258, "ILLEGAL": 259}
NONTERMINALS = {"input": 1, "expr": 2}
PRECEDENCE = {"'+'": (1, "left"), "'-'": (1, "left"), "'*'": (2, "left"), "'/'": (2, "left"),
              "UMINUS": (3, "right")}
GRAMMAR = [  # rule 0 is the augmented start
    ("$accept", ["input", "$end"], None),
    ("input", [], None),
    ("input", ["input", "expr", "WORD"], None),
    ("input", ["input", "expr"], None),
    ("expr", ["'('", "expr", "')'"], None),
    ("expr", ["expr", "expr"], None),
    ("expr", ["expr", "'+'", "expr"], None),
    ("expr", ["expr", "'-'", "expr"], None),
    ("expr", ["expr", "'*'", "expr"], None),
    ("expr", ["expr", "'/'", "expr"], None),
    ("expr", ["'-'", "expr"], "UMINUS"),
    ("expr", ["NUMBER"], None),
]


def rule_precedence(rule):
    lhs, rhs, prec = GRAMMAR[rule]
    if prec:
        return PRECEDENCE[prec]
    terminals = [s for s in rhs if s in TOKENS]
    return PRECEDENCE.get(terminals[-1]) if terminals else None


def first_sets():
    first = {n: set() for n in NONTERMINALS}
    first["$accept"] = set()
    nullable = set()
    changed = True
    while changed:
        changed = False
        for lhs, rhs, _ in GRAMMAR:
            before = (len(first[lhs]), lhs in nullable)
            all_nullable = True
            for s in rhs:
                if s in TOKENS:
                    first[lhs].add(s)
                    all_nullable = False
                    break
                first[lhs] |= first[s]
                if s not in nullable:
                    all_nullable = False
                    break
            if all_nullable:
                nullable.add(lhs)
            changed |= before != (len(first[lhs]), lhs in nullable)
    return first, nullable


FIRST, NULLABLE = first_sets()


def first_of(symbols, lookahead):
    out = set()
    for s in symbols:
        if s in TOKENS:
            out.add(s)
            return out
        out |= FIRST[s]
        if s not in NULLABLE:
            return out
    out.add(lookahead)
    return out


def lr1_closure(items):
    items = set(items)
    stack = list(items)
    while stack:
        rule, dot, la = stack.pop()
        rhs = GRAMMAR[rule][1]
        if dot < len(rhs) and rhs[dot] in NONTERMINALS:
            for b in first_of(rhs[dot + 1:], la):
                for r, (lhs, _, _) in enumerate(GRAMMAR):
                    if lhs == rhs[dot] and (r, 0, b) not in items:
                        items.add((r, 0, b))
                        stack.append((r, 0, b))
    return frozenset(items)


def symbols_after_dot(items):
    seen = []
    for rule, dot, _ in sorted(items):
        rhs = GRAMMAR[rule][1]
        if dot < len(rhs) and rhs[dot] not in seen and rhs[dot] != "$end":
            seen.append(rhs[dot])
    return seen


def lalr_states():
    """LR(1) sets merged by core, numbered in the order their cores are first reached."""
    start = lr1_closure({(0, 0, "$end")})
    core = lambda items: frozenset((r, d) for r, d, _ in items)
    cores, merged, transitions = [core(start)], {core(start): set(start)}, {}
    work = [start]
    seen = {start}
    while work:
        items = work.pop(0)
        c = core(items)
        for sym in symbols_after_dot(items):
            moved = lr1_closure({(r, d + 1, la) for r, d, la in items
                                 if d < len(GRAMMAR[r][1]) and GRAMMAR[r][1][d] == sym})
            mc = core(moved)
            if mc not in merged:
                cores.append(mc)
                merged[mc] = set()
            merged[mc] |= moved
            transitions[(c, sym)] = mc
            if moved not in seen:
                seen.add(moved)
                work.append(moved)
    number = {c: i for i, c in enumerate(cores)}
    states = [merged[c] for c in cores]
    gotos = {(number[c], sym): number[t] for (c, sym), t in transitions.items()}
    return states, gotos


def parser_tables():
    states, gotos = lalr_states()
    table = []
    for i, items in enumerate(states):
        reductions = {}  # token -> earliest rule
        accept = False
        for rule, dot, la in items:
            rhs = GRAMMAR[rule][1]
            if rule == 0 and dot == 1:
                accept = True
            if dot == len(rhs) and rule != 0:
                reductions[la] = min(reductions.get(la, rule), rule)
        actions = {}
        for tok, rule in reductions.items():
            actions[tok] = -rule
        for (state, sym), target in gotos.items():
            if state != i or sym not in TOKENS:
                continue
            if sym in actions:
                rule = -actions[sym]
                rp, tp = rule_precedence(rule), PRECEDENCE.get(sym)
                if rp and tp and (rp[0] > tp[0] or (rp[0] == tp[0] and tp[1] == "left")):
                    continue  # the reduction stays
            actions[sym] = target
        if accept:
            actions["$end"] = 0
        reduce_rules = {a for a in actions.values() if a < 0}
        default = 0
        if len(reduce_rules) == 1 and all(a < 0 for a in actions.values()):
            default = -reduce_rules.pop()
            actions = {}
        state_gotos = sorted((NONTERMINALS[s], t) for (st, s), t in gotos.items()
                             if st == i and s in NONTERMINALS)
        table.append((default, sorted((TOKENS[t], a) for t, a in actions.items()), state_gotos,
                      items))
    return table


# ---------------------------------------------------------------------------------------------
# A check of the tables against readings the parser must give, with the engine's driver.


def scan(dfa, text):
    tokens, pos = [], 0
    data = text.encode("latin-1") + b"\0"
    while True:
        state, best, length = 0, None, 0
        while True:
            rules, transitions = dfa[state]
            if rules and (best is None or length > best[1]):
                best = (rules[0], length)
            c = data[pos + length]
            target = next((t for t, bs in transitions if c in bs), None)
            if target is None:
                break
            state, length = target, length + 1
        if best is None:
            tokens.append((0, None))
            return tokens
        rule, n = best
        word = data[pos:pos + n].decode("latin-1")
        pos += n
        if rule == 1:
            tokens.append((257, float(word.replace(",", ".", 1))))
        elif rule == 2:
            tokens.append((258, word))
        elif rule == 4 or rule == 5:
            tokens.append((ord(word), None))


def evaluate(table, tokens):
    stack, acc = [(0, None)], [0.0]
    tokens = list(tokens)
    look = None
    while True:
        state = stack[-1][0]
        default, actions, _, _ = table[state]
        if default:
            action = -default
        else:
            if look is None:
                look = tokens.pop(0)
            action = dict(actions).get(look[0])
            if action is None:
                return None
            if action == 0:
                return acc[0]
        if action > 0:
            stack.append((action, look[1]))
            look = None
            continue
        rule = -action
        n = len(GRAMMAR[rule][1])
        v = [s[1] for s in stack[len(stack) - n:]]
        del stack[len(stack) - n:]
        value = {1: lambda: None, 2: lambda: acc.__setitem__(0, acc[0] + v[1]),
                 3: lambda: acc.__setitem__(0, acc[0] + v[1]), 4: lambda: v[1],
                 5: lambda: v[0] + v[1], 6: lambda: v[0] + v[2], 7: lambda: v[0] - v[2],
                 8: lambda: v[0] * v[2], 9: lambda: v[0] / v[2], 10: lambda: -v[1],
                 11: lambda: v[0]}[rule]()
        lhs = NONTERMINALS[GRAMMAR[rule][0]]
        target = dict(table[stack[-1][0]][2])[lhs]
        stack.append((target, value))


def check(dfa, table):
    readings = {"3 1/2": 3.5, "2*3 4": 14, "1/2 3": 0.2, "-3 2": -5, "3 -2": 1, "5 - 2*3": -1,
                "(1+2)*4": 12, "": 0, "   ": 0, "12 mm": 12, "5 mm mm": None, "mm": None,
                "5 +": None, "1.": None, "5'3\"": 8, "1,5e1": 15}
    for text, expected in readings.items():
        got = evaluate(table, scan(dfa, text))
        assert got == expected, (text, got, expected)
    assert len(table) == 19, len(table)


# ---------------------------------------------------------------------------------------------
# Output.


def describe_set(bytes_):
    names = {0: "NUL", 10: "LF", 32: "blank", 34: '"', 39: "'", 92: "\\\\"}
    ranges, run = [], []
    for b in sorted(bytes_) + [None]:
        if run and b is not None and b == run[-1] + 1:
            run.append(b)
            continue
        if run:
            f = lambda x: names.get(x, chr(x) if 33 <= x < 127 else "%02X" % x)
            ranges.append(f(run[0]) if len(run) == 1 else "%s-%s" % (f(run[0]), f(run[-1])))
        run = [b] if b is not None else []
    return " ".join(ranges)


def bitset(bytes_):
    words = [0, 0, 0, 0]
    for b in bytes_:
        words[b // 64] |= 1 << (b % 64)
    return "{{0x%016Xu, 0x%016Xu, 0x%016Xu, 0x%016Xu}}" % tuple(words)


def symbol_text(items):
    lines = []
    for rule, dot in sorted({(r, d) for r, d, _ in items}):
        lhs, rhs, _ = GRAMMAR[rule]
        if dot == 0 and rule != 0 and any(d > 0 for _, d, _ in items):
            continue  # closure items are left out; kernels name a state
        lines.append("%s : %s" % (lhs, " ".join(rhs[:dot] + ["."] + rhs[dot:])))
    return lines


def main():
    dfa = scanner_dfa()
    table = parser_tables()
    check(dfa, table)
    out = sys.stdout
    out.write("// Generated by uConversion_IMPL.tables.py from the rules and grammar it documents;\n")
    out.write("// edit those and rerun it rather than this file.\n\n")
    out.write("// Scanner: %d states.\n" % len(dfa))
    for i, (rules, transitions) in enumerate(dfa):
        name = "lex_rules_%d" % i
        if rules:
            out.write("constexpr std::int32_t %s[] = {%s};\n" % (name, ", ".join(map(str, rules))))
        if transitions:
            out.write("constexpr TLexTransition lex_transitions_%d[] = {\n" % i)
            for target, bytes_ in transitions:
                out.write("    // %s\n" % describe_set(bytes_))
                out.write("    {%s, %d},\n" % (bitset(bytes_), target))
            out.write("};\n")
    out.write("constexpr TLexState lex_states[] = {\n")
    for i, (rules, transitions) in enumerate(dfa):
        r = "lex_rules_%d" % i if rules else "{}"
        t = "lex_transitions_%d" % i if transitions else "{}"
        out.write("    {%s, %s, %s},  // %d\n" % (r, r, t, i))
    out.write("};\n\n")

    out.write("// Parser: %d states. Actions: > 0 shift to that state, < 0 reduce by that rule,\n"
              "// 0 accept.\n" % len(table))
    for i, (default, actions, gotos, items) in enumerate(table):
        for line in symbol_text(items):
            out.write("// %2d  %s\n" % (i, line))
        if actions:
            out.write("constexpr TYaccAction yacc_actions_%d[] = {\n" % i)
            pairs = ["{%d, %d}" % a for a in actions]
            for k in range(0, len(pairs), 8):
                out.write("    %s,\n" % ", ".join(pairs[k:k + 8]))
            out.write("};\n")
        if gotos:
            out.write("constexpr TYaccGoto yacc_gotos_%d[] = {%s};\n" % (
                i, ", ".join("{%d, %d}" % g for g in gotos)))
    out.write("constexpr TYaccState yacc_states[] = {\n")
    for i, (default, actions, gotos, _) in enumerate(table):
        a = "yacc_actions_%d" % i if actions else "{}"
        g = "yacc_gotos_%d" % i if gotos else "{}"
        out.write("    {%d, %s, %s},  // %d\n" % (default, a, g, i))
    out.write("};\n")
    out.write("// Rule r is yacc_rules[r - 1]: its length and its left side (1 input, 2 expr).\n")
    out.write("constexpr TYaccRule yacc_rules[] = {\n")
    for number, (lhs, rhs, _) in enumerate(GRAMMAR[1:], 1):
        out.write("    {%d, %d},  // %d\n" % (len(rhs), NONTERMINALS[lhs], number))
    out.write("};\n")


if __name__ == "__main__":
    main()

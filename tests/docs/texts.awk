# The texts a C++ source can put in a message, as templates: each run of string literals joined
# by "+" (C++ joins adjacent ones too), a part filled in at run time written "…", and a named
# constant string (const, constexpr) put in where it is used. Comments, preprocessor lines and
# static_assert are left out. One line per template: KIND, FILE, LINE, FUNCTION, NAME, TEMPLATE,
# tab-separated, where KIND is "text" for a whole step or reason, "fill" for a value given to a
# name, which fills a part of another (what = "set the owner of"), "start" for a step's beginning
# that others continue (ending in ", "), and "const" for the definition of the constant NAME;
# FUNCTION is the function defined at the start of the line's block; "-" marks an empty field.
# Usage: LC_ALL=C awk -f texts.awk FILE
BEGIN { hole = "\342\200\246" }

{
    src = src $0 "\n"
    # A definition starts in the first column: "IoError Removed(const std::string& file) {".
    if ($0 ~ /^[A-Za-z_]/) {
        fn = ""
        if ($0 ~ /^[A-Za-z_][A-Za-z_0-9:<>]* +[A-Za-z_][A-Za-z_0-9]*\(/) {
            fn = $0
            sub(/\(.*/, "", fn)
            sub(/.* /, "", fn)
        }
    }
    func_at[NR] = fn
}

function add(type, value, at) {
    n++
    tt[n] = type
    tv[n] = value
    tl[n] = at
}

# The literal at src[i] (its opening quote q), unescaped where a message can tell; sets end.
function literal(i, q, c, out) {
    out = ""
    for (i++; i <= len; i++) {
        c = substr(src, i, 1)
        if (c == "\\") {
            c = substr(src, ++i, 1)
            out = out (c == q || c == "\\" || c == "'" || c == "\"" ? c : "\\" c)
        } else if (c == q) {
            break
        } else {
            out = out c
        }
    }
    end = i
    return out
}

function lex(i, c, two, line, start, word) {
    len = length(src)
    line = 1
    start = 1
    for (i = 1; i <= len; i++) {
        c = substr(src, i, 1)
        two = substr(src, i, 2)
        if (c == "\n") {
            line++
            start = 1
            continue
        }
        if (c == " " || c == "\t" || c == "\r") continue
        if (start && c == "#" || two == "//") {
            while (i < len && substr(src, i + 1, 1) != "\n") i++
            continue
        }
        start = 0
        if (two == "/*") {
            for (i += 2; i < len && substr(src, i, 2) != "*/"; i++) {
                if (substr(src, i, 1) == "\n") line++
            }
            i++
            continue
        }
        if (c == "\"" || c == "'") {
            add(c == "\"" ? "S" : "C", literal(i, c), line)
            i = end
            continue
        }
        if (c ~ /[A-Za-z_]/) {
            word = c
            while (substr(src, i + 1, 1) ~ /[A-Za-z_0-9]/) word = word substr(src, ++i, 1)
            # A wide or UTF-8 literal: its prefix is not a name.
            if (substr(src, i + 1, 1) == "\"" && word ~ /^(L|u8|u|U)$/) continue
            add("I", word, line)
            continue
        }
        if (c ~ /[0-9]/) {
            # 1'000 and 0x7f'ff: a digit separator begins no character literal.
            while (substr(src, i + 1, 1) ~ /[A-Za-z_0-9.]/ ||
                   substr(src, i + 1, 2) ~ /^'[0-9A-Fa-f]/) {
                i++
            }
            add("N", "0", line)
            continue
        }
        if (two ~ /^(::|->|\+=|==|!=|<=|>=|&&|\|\|)$/) {
            add("P", two, line)
            i++
            continue
        }
        add("P", c, line)
    }
}

# Whether the name at k is declared const: "const" or "constexpr" since the statement began.
function declared_const(k) {
    for (k--; k > 0 && tv[k] != ";" && tv[k] != "{" && tv[k] != "}"; k--) {
        if (tt[k] == "I" && (tv[k] == "const" || tv[k] == "constexpr")) return 1
    }
    return 0
}

# The template of the run of texts joined by "+" that starts at token j; sets next.
function chain(j, text, depth, v) {
    text = tv[j - 1] == "+" ? hole : ""
    for (;;) {
        if (tt[j] == "S") {
            while (tt[j] == "S") text = text tv[j++]
        } else if (tt[j] == "C") {
            text = text tv[j++]
        } else if (tt[j] == "I" && (tv[j] in constant) && tv[j + 1] != "(" && tv[j - 1] != "." &&
                   tv[j - 1] != "->" && tv[j - 1] != "::") {
            text = text constant[tv[j++]]
        } else {
            for (depth = 0; j <= n; j++) {
                v = tv[j]
                if (depth == 0 && v ~ /^[+,;?:)}\]]$/) break
                if (v ~ /^[({[]$/) depth++
                if (v ~ /^[)}\]]$/) depth--
            }
            if (substr(text, length(text) - length(hole) + 1) != hole) text = text hole
        }
        if (tv[j] != "+") break
        j++
    }
    next_token = j
    return text
}

function emit(kind, at, name, text, function_name) {
    function_name = func_at[tl[at]]
    if (function_name == "") function_name = "-"
    if (name == "") name = "-"
    printf "%s\t%s\t%d\t%s\t%s\t%s\n", kind, FILENAME, tl[at], function_name, name, text
}

END {
    lex()
    for (i = 1; i <= n;) {
        if (tt[i] == "I" && tv[i] == "static_assert") {
            depth = 0
            do {
                i++
                if (tv[i] == "(") depth++
                if (tv[i] == ")") depth--
            } while (i <= n && depth > 0)
            continue
        }
        named = tt[i] == "I" && tv[i + 1] == "=" && tt[i + 2] == "S"
        if (named && declared_const(i)) {
            text = chain(i + 2)
            constant[tv[i]] = text
            emit("const", i, tv[i], text)
            emit("fill", i + 2, "", text)
            i = next_token
            continue
        }
        if (tt[i] == "S" || tt[i] == "I" && (tv[i] in constant) && tv[i + 1] != "(") {
            text = chain(i)
            kind = tv[i - 1] == "=" && tt[i - 2] == "I" ? "fill" : text ~ /, $/ ? "start" : "text"
            emit(kind, i, "", text)
            i = next_token
            continue
        }
        i++
    }
}

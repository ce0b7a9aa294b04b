# The program's texts held to the tables' quotes, both ways. Its input: the texts (PLACE, KIND,
# ORIGIN, TEMPLATE, as texts.awk finds them and messages.sh places them), an empty line, then
# the tables' quotes (PLACE, LINE, COLUMN, TEXT). Says on standard error each text that no table
# of its place quotes, and each part of a quote that the program does not say, once each, and
# ends with 1 when there is one.
# Usage: LC_ALL=C awk -f tables.awk
BEGIN {
    FS = "\t"
    hole = "\342\200\246"
    page["general"] = "docs/file-safety.md"
    page["windows"] = "docs/windows.md"
}

# The template as an extended regular expression, each fill of it any text.
function pattern(text, out, i, c) {
    out = ""
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (substr(text, i, length(hole)) == hole) {
            out = out ".+"
            i += length(hole) - 1
        } else if (c == "\\" || c == "^" || c == "[") {
            out = out "\\" c
        } else if (c ~ /[].$|?*+(){}]/) {
            out = out "[" c "]"
        } else {
            out = out c
        }
    }
    return out
}

# Whether a table of the place quotes the text as the program gives it: a whole step or reason
# (between ": "), the start of a step that others continue, or a fill anywhere in a quote.
function quoted(where, kind, text, re, j) {
    re = pattern(text)
    if (kind == "text") re = "(^|: )" re "(: |[.]?$)"
    if (kind == "start") re = "(^|: )" re
    for (j = 1; j <= quotes; j++) {
        if (qplace[j] == where && (qcolumn[j] != "caption" || kind == "text") && qtext[j] ~ re) {
            return 1
        }
    }
    return 0
}

# Whether the program gives part whole, its fills as the table writes them.
function said(part, j) {
    for (j = 1; j <= texts; j++) {
        if (part ~ whole[j]) return 1
    }
    return 0
}

# Whether the program gives part, the quote's last, whose full stop may be the table's own.
function ends_said(part, last) {
    if (said(part)) return 1
    if (last && part ~ /[.]$/) return said(substr(part, 1, length(part) - 1))
    return 0
}

# The first difference is told; the others only counted, to be seen once it is mended.
function lacks(text) {
    if (!failed) print "FAIL: " text > "/dev/stderr"
    failed++
}

!quoting && NF == 0 {
    quoting = 1
    next
}

!quoting {
    if (($1 SUBSEP $4) in seen) next
    seen[$1, $4]
    texts++
    place[texts] = $1
    kind[texts] = $2
    origin[texts] = $3
    text[texts] = $4
    whole[texts] = "^" pattern($4) "$"
    next
}

{
    quotes++
    qplace[quotes] = $1
    qline[quotes] = $2
    qcolumn[quotes] = $3
    qtext[quotes] = $4
}

END {
    for (i = 1; i <= texts; i++) {
        # A text that code of both systems gives is the general table's.
        if (place[i] == "windows" && (("general" SUBSEP text[i]) in seen)) continue
        if (quoted(place[i], kind[i], text[i])) continue
        only = place[i] == "windows" ? " (only code of Windows says it)" : ""
        lacks("the program says \"" text[i] "\" (" origin[i] "); the table of " page[place[i]] \
              only " does not quote it")
    }
    # The captions are left out: the error report's is the program's name, made at run time.
    for (j = 1; j <= quotes; j++) {
        if (qcolumn[j] == "caption") continue
        n = split(qtext[j], part, ": ")
        for (k = 1; k <= n; k++) {
            p = part[k]
            if (k == 1 && n > 1 && p == "mw2prm.cfg") continue
            # A text with a ": " of its own (the load's step and reason after a refusal) spans
            # several parts.
            joined = p
            for (e = k; e < n && !ends_said(joined, e == n); ) joined = joined ": " part[++e]
            if (e > k && ends_said(joined, e == n)) {
                k = e
                continue
            }
            if (k == n && p ~ /[.]$/ && !said(p)) sub(/[.]$/, "", p)
            if (p ~ /^[*][^*]+[*]$/ || said(p) || ((qplace[j] SUBSEP p) in told)) continue
            told[qplace[j], p]
            lacks(page[qplace[j]] ":" qline[j] " quotes \"" p "\" (in \"" qtext[j] \
                  "\"); the program does not say it")
        }
    }
    if (failed) {
        if (failed > 1) print "and " failed - 1 " more after it" > "/dev/stderr"
        print "each text the program " \
              "says needs a row, or a quote in one, that says what to do, and each quote is " \
              "the program's words" > "/dev/stderr"
        exit 1
    }
}

# Prints the extension set of a SCHEMA.DAT, one line per definition: every
# extended attribute line, every extended class block (its definition line and
# five item lines joined by " | "), and for each base class its optional
# attributes, sorted. The tree's order of definitions is not part of the set:
# sort the output to compare two archives.
function isBase(flags) {
  flags += 0
  if (flags < 0) flags += 4294967296
  return int(flags / 4) % 2 == 1
}
function sortedList(line,    n, names, i, j, t, out) {
  n = split(line, names, ",")
  for (i = 2; i <= n; i++)
    for (j = i; j > 1 && names[j - 1] > names[j]; j--) { t = names[j]; names[j] = names[j - 1]; names[j - 1] = t }
  out = ""
  for (i = 1; i <= n; i++) if (names[i] != "") out = out (out == "" ? "" : ",") names[i]
  return out
}
BEGIN { FS = ","; section = "header" }
{ sub(/\r$/, "") }
section == "header" { section = "attributes"; next }
section == "attributes" {
  if (toupper($1) == "[CLASSES]") { section = "classes"; next }
  if (!isBase($2)) print "attribute " $0
  next
}
section == "classes" {
  if (item == 0) {
    if (toupper($1) == "[EOF]") { section = "end"; next }
    name = $1; base = isBase($2); item = 1; block = "class " $0
    next
  }
  block = block " | " $0
  if (item == 5) {
    if (!base) print block
    else print "base class " name " optional: " sortedList($0)
  }
  item = (item == 5) ? 0 : item + 1
  next
}

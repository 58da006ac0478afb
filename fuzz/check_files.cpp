// The checks of the file functions: Absolutize against the lexical fold of
// the current folder and a name; StampRead, StampWrite, ChangeLength and
// MoveEntry against the sandbox walked before and after the call.
#include "checks.h"

#include <time.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>

namespace fuzz {

namespace {

// The key letter of the time functions and Absolutize: the low byte of the
// first character, lower-cased.
int LowLetter(const mxArray* a)
{
    // The high byte is dropped before the case is folded: the unit 0x0141 leaves 0x41, which is
    // 'A', and gives 'a'.
    int c = (int)(FirstUnit(a) & 0xFF);
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// A status function answers an argument error or a reported failure; while
// an allocation is made to fail, a NoMemory error may stand for either.
bool SkipsCheck(const char* fn, const Call& call)
{
    // True tells the caller to stop without looking at a status: either the failed allocation was
    // reported, or the error is one other than the function's own Failed error.
    const host::CallResult& r = call.result;
    if (call.failingAllocation && NoMemory(fn, r))
        return true;
    return r.raised && r.id != std::string("Vantrel:") + fn + ":Failed";
}

// ---------------------------------------------------------------------------
// Absolutize: on POSIX the lexical fold of the full-path query; on Windows
// the system's own query with the long-path prefix rules around it, and a
// prefixed name the query would turn into another file's as its own answer.

// The name the query reads: the units up to the first zero, "." for none.
Text QueryText(const mxArray* name)
{
    // An unset cell and an empty one both stand for the current folder. A name that begins with a
    // zero unit is different: it is cut to an empty text below, not replaced by the dot.
    Text t = name == nullptr || mxGetNumberOfElements(name) == 0 ? Text(u".") : TextOf(name);
    size_t nul = t.find(u'\0');
    if (nul != Text::npos)
        t.resize(nul);
    return t;
}

#ifdef _WIN32
bool LongPrefixed(const Text& t) { return t.compare(0, 4, u"\\\\?\\") == 0; }
// To be asked only after LongPrefixed: compare throws when the text is shorter than the four units
// it starts from. The letters UNC must be capitals here.
bool UncAfterPrefix(const Text& t) { return t.compare(4, 4, u"UNC\\") == 0; }
bool DriveAfterPrefix(const Text& t)
{
    // The size test comes first because units 4 and 5 are read. Setting bit 0x20 folds a capital
    // to its small letter, so C and c both pass.
    return t.size() >= 6 && ((t[4] | 0x20) >= 'a' && (t[4] | 0x20) <= 'z') && t[5] == u':';
}

// A component after the prefix, not . or .., that ends in a dot or a space:
// the query drops those characters, so only the prefixed spelling names it.
bool HasTrimmedComponent(const Text& t)
{
    // Starts behind the four units of the prefix and splits at either slash. When no separator is
    // left, end is the size and start goes one past it, which ends the loop. A last component is
    // thus judged like the others.
    for (size_t start = 4; start <= t.size();) {
        size_t end = std::min(t.find_first_of(u"\\/", start), t.size());
        Text part = t.substr(start, end - start);
        if (!part.empty() && part != u"." && part != u".." &&
            (part.back() == u'.' || part.back() == u' '))
            return true;
        start = end + 1;
    }
    return false;
}

// A prefixed drive or UNC name with such a component is its own answer in
// every style. Otherwise the prefix comes off a drive or UNC name (and the
// prefix alone) before the query and off its answer; the style then judges
// the bare path, 'a' from 260 characters on.
bool Resolve(const mxArray* name, int style, Text* path)
{
    Text t = QueryText(name);
    if (LongPrefixed(t) && (UncAfterPrefix(t) || DriveAfterPrefix(t)) &&
        HasTrimmedComponent(t)) {
        *path = t;
        return true;
    }
    // The eight units of prefix, UNC and backslash give way to two backslashes, so the query sees
    // an ordinary server path. Other prefixed names, such as those of a volume, go to the query as
    // they are.
    if (LongPrefixed(t)) {
        if (UncAfterPrefix(t))
            t = u"\\\\" + t.substr(8);
        else if (DriveAfterPrefix(t) || t.size() == 4)
            t = t.substr(4);
    }
    // The room grows with the name, so a long relative name still has 32768 units beyond its own
    // length for the folder put before it.
    std::vector<wchar_t> buf(t.size() + 32768);
    std::wstring query(t.begin(), t.end());
    DWORD n = GetFullPathNameW(query.c_str(), (DWORD)buf.size(), buf.data(), nullptr);
    // The query returns 0 when it fails and the size it needs when the buffer is too small, so
    // both cases are no answer. Otherwise n leaves out the closing zero.
    if (n == 0 || n >= buf.size())
        return false;
    Text p(buf.begin(), buf.begin() + n);
    // Becomes false when the answer still carries a prefix that belongs to neither a drive nor a
    // UNC name; such a path must not get a second prefix.
    bool bare = true;
    if (LongPrefixed(p) && UncAfterPrefix(p))
        p = u"\\\\" + p.substr(8);
    else if (LongPrefixed(p) && DriveAfterPrefix(p))
        p = p.substr(4);
    else if (LongPrefixed(p))
        bare = false;
    // Under style 'a' a path of 259 units stays bare and one of 260 is prefixed; under 'l' it
    // stays bare at any length. For a server path substr(1) keeps one of the two leading
    // backslashes, which then follows UNC.
    if (bare && (style == 'f' || (style == 'a' && p.size() >= 260)))
        p = p.compare(0, 2, u"\\\\") == 0 ? u"\\\\?\\UNC" + p.substr(1) : u"\\\\?\\" + p;
    *path = p;
    return true;
}
#else
// POSIX has no long-path prefix: the style changes nothing.
bool Resolve(const mxArray* name, int, Text* path)
{
    Text t = QueryText(name);
    // Only a name whose first unit is zero is empty here, and it has no path. A relative name is
    // put behind the sandbox folder before the fold; one that starts with a slash is folded alone.
    if (t.empty())
        return false;
    *path = Fold(t[0] == u'/' ? t : g_box16 + u"/" + t);
    return true;
}
#endif

}  // namespace

void CheckAbsolutize(const Call& call)
{
    const char* fn = "Absolutize";
    const auto& [nlhs, in, r, before, after] = Unpack(call);
    Expect e;
    // A wrong number of inputs and too many outputs share one error, and it comes before any look
    // at the style or the names.
    if (in.empty() || in.size() > 2 || nlhs > 1)
        e = Error(fn, "BadNInput", Head(fn) + "2 inputs allowed, 1 output allowed.");
    else if (in.size() == 2 && mxGetNumberOfElements(in[1]) != 0) {
        // strchr also finds the zero that ends its string, so a style whose low byte is 0, such as
        // the unit 0x0100, would pass without the second test.
        if (!IsChar(in[1]))
            e = Error(fn, "BadType", Head(fn) + "2nd input [Style] must be a string.");
        else if (strchr("aAlLfF", (int)(FirstUnit(in[1]) & 0xFF)) == nullptr ||
                 (FirstUnit(in[1]) & 0xFF) == 0)
            e = Error(fn, "BadStyle", Head(fn) + "Unknown Style.");
    }
    // A missing or empty style means 'a'. Upper-case styles are folded by LowLetter, so Resolve
    // has to know the small letters only.
    bool styled = in.size() == 2 && IsChar(in[1]) && mxGetNumberOfElements(in[1]) != 0;
    int style = styled ? LowLetter(in[1]) : 'a';
    const Expect badType =
        Error(fn, "BadInputType", Head(fn) + "[FileName] must be a string or cell string.");
    const Expect tooLong =
        Error(fn, "BadInputSize", Head(fn) + "FileName is too long: 8191 characters");
    const Expect failed =
        Error(fn, "API_failed_static", Head(fn) + "WindowsAPI:AbsolutizeName failed.");
    std::vector<Text> paths;
    // Stays null after an earlier error, which also keeps in[0] from being read when there are no
    // inputs at all.
    const mxArray* names = e.error ? nullptr : in[0];
    if (names != nullptr && !IsChar(names) && mxGetClassID(names) != mxCELL_CLASS)
        e = badType;
    if (names != nullptr && !e.error) {
        bool cell = !IsChar(names);
        size_t n = cell ? mxGetNumberOfElements(names) : 1;
        paths.resize(n);
        // Names are judged from the last to the first, and the first fault met on that way is the
        // one expected. If cell 1 holds a number and cell 3 a name that is too long, the error is
        // the one for length. An unset cell is accepted and resolved as the dot.
        for (size_t i = n; !e.error && i-- > 0;) {
            const mxArray* one = cell ? mxGetCell(names, i) : names;
            if (one != nullptr && !IsChar(one))
                e = badType;
            else if (one != nullptr && mxGetNumberOfElements(one) > 8191)
                e = tooLong;
            else if (!Resolve(one, style, &paths[i]))
                e = failed;
        }
    }
    if (call.failingAllocation && NoMemory(fn, r))
        return;
    if (e.error)
        return CheckError(e, r);
    Require(!r.raised, "unexpected error " + r.id + ": " + r.message);
    const mxArray* out = r.outputs[0];
    if (IsChar(names)) {
        Require(CharRow(out, paths[0]), "path " + Describe(out) + ", model " +
                                            Units((const mxChar*)paths[0].data(), paths[0].size()));
        return;
    }
    // The numbers of dimensions are compared before the dimensions, so memcmp reads no more
    // entries than both arrays have.
    Require(out != nullptr && mxGetClassID(out) == mxCELL_CLASS &&
                mxGetNumberOfDimensions(out) == mxGetNumberOfDimensions(names) &&
                memcmp(mxGetDimensions(out), mxGetDimensions(names),
                       mxGetNumberOfDimensions(names) * sizeof(mwSize)) == 0,
            "result is not a cell array of the input's dimensions: " + Describe(out));
    for (size_t i = 0; i < paths.size(); i++)
        Require(CharRow(mxGetCell(out, i), paths[i]),
                "path " + std::to_string(i + 1) + " " + Describe(mxGetCell(out, i)) + ", model " +
                    Units((const mxChar*)paths[i].data(), paths[i].size()));
}

// ---------------------------------------------------------------------------
// ChangeLength and MoveEntry report a status.

namespace {

// The status a status function reported: from its first output, from the
// text of its Failed error, or success when it returned without outputs.
// False for an argument error (nothing was tried).
bool ReportedStatus(const char* fn, const char* failedHead, int nlhs, const host::CallResult& r,
                    const char* const texts[], const int codes[], int count, int success,
                    int* status)
{
    // A raised failure is traced back to its code by the start of its message: head, status text
    // and a line feed. What follows the line feed is free. The success code is skipped, since an
    // error cannot stand for it.
    if (r.raised) {
        if (r.id != std::string("Vantrel:") + fn + ":Failed")
            return false;
        for (int k = 0; k < count; k++) {
            std::string head = Head(fn) + failedHead + texts[k] + "\n";
            if (codes[k] != success && r.message.rfind(head, 0) == 0) {
                *status = codes[k];
                return true;
            }
        }
        Finding("Failed error with a message of no status: " + r.message);
    }
    // Without outputs a failure can only show itself as an error, so a plain return is taken as
    // success.
    if (nlhs == 0) {
        Require(r.outputs[0] == nullptr, "an output was made although none was asked for");
        *status = success;
        return true;
    }
    double got;
    Require(DoubleScalar(r.outputs[0], &got), "status is not a double scalar");
    // The codes and texts are parallel arrays: the place of the code found gives the text that the
    // second output must hold.
    for (int k = 0; k < count; k++) {
        if (got == codes[k]) {
            *status = codes[k];
            if (nlhs >= 2)
                Require(CharRow(r.outputs[1], Ascii(texts[k])),
                        "status text does not match status " + std::to_string(codes[k]));
            return true;
        }
    }
    // Finding must not return here, as the function has no value to give after it.
    Finding("status " + std::to_string(got) + " is none of the function's");
}

// Truncates toward zero, so 1.9 gives 1. The upper bound is excluded because 2^63 itself does not
// fit an int64. NaN and values out of range become INT64_MIN, which leaves a negative length in
// either mode, so a success for them is a finding.
int64_t BytesFromDouble(double v)
{
    if (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
        return (int64_t)v;
    return INT64_MIN;
}

}  // namespace

void CheckChangeLength(const Call& call)
{
    const char* fn = "ChangeLength";
    const auto& [nlhs, in, r, before, after] = Unpack(call);
    const std::string& target = call.target;
    if (SkipsCheck(fn, call))
        return;
    static const char* const texts[] = {"", "Given path is a directory, or file is read-only.",
                                        "File not found.", "No space on device.",
                                        "File length must be positive.",
                                        "File is write protected or in use."};
    // Each code belongs to the text at the same place above; ReportedStatus relies on the two
    // having the same order and length.
    static const int codes[] = {0, -1, -2, -3, -4, -5};
    int status;
    if (!ReportedStatus(fn, "Cannot resize file: ", nlhs, r, texts, codes, 6, 0, &status)) {
        std::string d = Diff(before, after, true, call.touched);
        Require(d.empty(), "an argument error changed the sandbox: " + d);
        return;
    }
    if (HasNul(in[0]))
        Require(status == -2,
                "a name holding NUL gave status " + std::to_string(status) + ", not -2");
    // Every failure has to leave the sandbox as it was; a file changed halfway is a finding
    // whatever the status says.
    if (status != 0) {
        std::string d = Diff(before, after, true, call.touched);
        Require(d.empty(), "a failed change (status " + std::to_string(status) +
                               ") changed the sandbox: " + d);
        return;
    }
    Require(call.found && before.count(target) && before.at(target).type == 'f',
            "success on a name that leads to no file of the sandbox");
    // With m or M as the third input the bytes are added to the old length, otherwise they are the
    // new length. An old length of 100 and -30 bytes give 70 in the first case and a finding in
    // the second.
    bool move = in.size() == 3 && mxGetNumberOfElements(in[2]) != 0 &&
                (FirstUnit(in[2]) == 'm' || FirstUnit(in[2]) == 'M');
    int64_t bytes = BytesFromDouble(mxGetScalar(in[1]));
    int64_t old = before.at(target).size, length;
    // The sum is checked for overflow as it is made. In the other mode the comma expression stores
    // the length and yields false, so one test of the sign serves both.
    Require(!(move ? __builtin_add_overflow(old, bytes, &length) : (length = bytes, false)) &&
                length >= 0,
            "success for a length below 0");
    Tree want = before;
    Entry& e = want[target];
    e.size = length;
    // When the file shrinks, only the bytes below the new length are kept; when it grows, all the
    // recorded ones are.
    std::string kept =
        e.content.substr(0, (size_t)std::min<int64_t>(length, (int64_t)e.content.size()));
    // New bytes must read as zero: 3 bytes grown to 5 keep 3 and gain 2. The recorded content
    // stops at kContentLimit while the size keeps the full length. The subtraction relies on the
    // old content being no longer than that limit.
    size_t zeros = (size_t)std::min<int64_t>(length, (int64_t)kContentLimit) - kept.size();
    e.content = kept + std::string(zeros, '\0');
    std::string d = Diff(want, after, false);
    Require(d.empty(), "after success with length " + std::to_string(length) + ": " + d);
}

// ---------------------------------------------------------------------------
// MoveEntry

void CheckMoveEntry(const Call& call)
{
    const char* fn = "MoveEntry";
    const auto& [nlhs, in, r, before, after] = Unpack(call);
    if (SkipsCheck(fn, call))
        return;
    static const char* const texts[] = {
        "", "Source is not existing.", "Destination is existing already.",
        "Destination is write protected or a folder.", "Unknown problem."};
    // Success is 1 here and not 0 as in ChangeLength, so it is handed to ReportedStatus as the
    // success code.
    static const int codes[] = {1, -1, -2, -3, -4};
    int status;
    if (!ReportedStatus(fn, "Cannot rename file: ", nlhs, r, texts, codes, 5, 1, &status)) {
        std::string d = Diff(before, after, true, call.touched);
        Require(d.empty(), "an argument error changed the sandbox: " + d);
        return;
    }
    // A Source holding NUL is missing; a Dest holding NUL cannot be made,
    // which the diagnosis reports as -4 (or -1 for a missing Source).
    if (HasNul(in[0]))
        Require(status == -1,
                "a Source holding NUL gave status " + std::to_string(status) + ", not -1");
    else if (HasNul(in[1]))
        Require(status == -1 || status == -4,
                "a Dest holding NUL gave status " + std::to_string(status) + ", not -4 or -1");
    bool force = in.size() == 3 && mxGetNumberOfElements(in[2]) != 0 &&
                 (FirstUnit(in[2]) == 'f' || FirstUnit(in[2]) == 'F');
    std::string source, dest;
    // Both names must lead to paths of the sandbox's tree. When the source does not, dest is left
    // empty, so named has to be tested before dest is used.
    bool named = Named(in[0], &source) && Named(in[1], &dest);
    // What is lost with a forced replacement: the destination's subtree.
    auto without = [](Tree t, const std::string& root) {
        // Takes out the root and what lies under it. The slash is part of the comparison, so
        // removing a drops a/b but leaves ab. The tree is a copy, and before itself stays whole.
        for (auto it = t.begin(); it != t.end();)
            it = it->first == root || it->first.compare(0, root.size() + 1, root + "/") == 0
                     ? t.erase(it)
                     : ++it;
        return t;
    };
    if (status != 1) {
        // A failed move normally changes nothing. A forced one with status -4 may already have
        // removed the old destination, so a tree that lacks just that subtree is accepted as well.
        std::string d = Diff(before, after, true, call.touched);
        if (!d.empty() && status == -4 && force && named && before.count(dest))
            d = Diff(without(before, dest), after, false);
        Require(d.empty(),
                "a failed move (status " + std::to_string(status) + ") changed the sandbox: " + d);
        return;
    }
    Require(named && before.count(source), "success for a source that is no entry of the sandbox");
    // A name moved onto itself, or a link onto the entry it leads to, is
    // one entry under both names: whatever the status, nothing may be lost.
    if (source == dest || (call.found && call.target == dest)) {
        std::string d = Diff(before, after, false);
        Require(d.empty(), "a move onto the entry its source leads to changed the sandbox: " + d);
        return;
    }
    // With force the old destination goes first; otherwise files that existed only under it would
    // stay in the expected tree beside the moved ones.
    Tree want = force ? without(before, dest) : before;
    Tree moved;
    // Moves the source and its whole subtree to the new name. From d to e, the entry d becomes e
    // and d/x becomes e/x, while dx keeps its name because the slash is compared too.
    for (const auto& e : want) {
        if (e.first == source)
            moved[dest] = e.second;
        else if (e.first.compare(0, source.size() + 1, source + "/") == 0)
            moved[dest + e.first.substr(source.size())] = e.second;
        else
            moved[e.first] = e.second;
    }
    std::string d = Diff(moved, after, false);
    Require(d.empty(), "after a move of '" + source + "' to '" + dest + "': " + d);
}

// ---------------------------------------------------------------------------
// StampWrite

void CheckStampWrite(const Call& call)
{
    const auto& [nlhs, in, r, before, after] = Unpack(call);
    const std::string& target = call.target;
    if (call.failingAllocation && NoMemory("StampWrite", r))
        return;
    // Any error, whichever it is, must leave the sandbox unchanged.
    if (r.raised) {
        std::string d = Diff(before, after, true, call.touched);
        Require(d.empty(), "a failed StampWrite (" + r.id + ") changed the sandbox: " + d);
        return;
    }
    Require(!HasNul(in[0]), "a time was set for a name holding NUL");
    Require(call.found && before.count(target),
            "success for a name that leads to no sandbox entry");
    std::string d = Diff(before, after, true, call.touched, target);
    Require(d.empty(), "StampWrite changed more than one time: " + d);
    int which = LowLetter(in[1]);
    Require(which == 'a' || which == 'w', "success with the time specifier " +
                                              std::to_string(which) +
                                              " (POSIX sets no creation time)");
    // Setting one time must leave the other exactly as it was, so the time that was not asked for
    // is compared with its value before the call.
    const Entry &was = before.at(target), &now = after.at(target);
    Require(which == 'a' ? now.mtime == was.mtime : now.atime == was.atime,
            "StampWrite changed the other time too");
    // Only the raw type can be compared without a conversion: the 64 bits given must be the 64
    // bits stored. For the other types the value itself is not checked here.
    if (in.size() == 4 && LowLetter(in[3]) == 'n') {
        uint64_t raw = *static_cast<const uint64_t*>(mxGetData(in[2]));
        uint64_t got = which == 'a' ? now.atime : now.mtime;
        Require(got == raw, "raw time " + std::to_string(raw) + " set, " + std::to_string(got) +
                                " stored");
    }
}

// ---------------------------------------------------------------------------
// StampRead

// The driver has seen that the sandbox is as it was.
void CheckStampRead(const Call& call)
{
    const auto& [nlhs, in, r, before, after] = Unpack(call);
    const std::string& target = call.target;
    bool found = call.found;
    if (r.raised)
        return;
    Require(!HasNul(in[0]), "times read for a name holding NUL");
    // A missing or empty type means local time, and a missing or empty field means the struct with
    // all three times.
    int type = in.size() >= 2 && mxGetNumberOfElements(in[1]) != 0 ? LowLetter(in[1]) : 'l';
    int field = in.size() == 3 && mxGetNumberOfElements(in[2]) != 0 ? LowLetter(in[2]) : 's';
    // The shape is checked for every type, but the value only for raw and UTC times; for the two
    // local types the shape is all that is judged.
    auto checkTime = [&](const mxArray* v, int which) {
        if (type == 'n') {
            Require(IsReal2D(v, mxUINT64_CLASS, 1, 1), "raw time is not a uint64 scalar");
        } else {
            Require(IsReal2D(v, mxDOUBLE_CLASS, 1, 6), "date vector is not 1x6 double");
        }
        // No creation time is compared, and a name that leads to no entry in the recorded tree has
        // nothing to be compared with.
        if (!found || which == 'c' || call.before.count(target) == 0)
            return;
        uint64_t ticks = which == 'a' ? call.before.at(target).atime : call.before.at(target).mtime;
        if (type == 'n') {
            Require(*static_cast<const uint64_t*>(mxGetData(v)) == ticks,
                    "raw time differs from the disk's");
        } else if (type == 'u') {
            // Ticks are 100 ns steps from 1601, so ten million make a second, and 11644473600
            // seconds lie between 1601 and 1970. Ticks of 116444736000000000 give second 0, the
            // start of 1970.
            time_t sec = (time_t)((int64_t)(ticks / 10000000) - 11644473600LL);
            struct tm t;
#ifdef _WIN32
            gmtime_s(&t, &sec);
#else
            gmtime_r(&sec, &t);
#endif
            // Ten thousand ticks make a millisecond and finer digits are cut off, not rounded:
            // 12345678 ticks are 1234 ms, which leaves 234 beside the full second.
            double ms = (double)((ticks / 10000) % 1000);
            // tm counts years from 1900 and months from 0. The seconds are built by the same
            // division and sum as in MakeDateVector, since the comparison below is by bytes and
            // another way of rounding could fail it.
            double want[6] = {(double)t.tm_year + 1900, (double)t.tm_mon + 1, (double)t.tm_mday,
                              (double)t.tm_hour, (double)t.tm_min, ms / 1000.0 + t.tm_sec};
            Require(memcmp(mxGetPr(v), want, sizeof want) == 0,
                    "UTC date vector differs from the disk's");
        }
    };
    const mxArray* out = r.outputs[0];
    if (field == 's') {
        Require(out != nullptr && mxGetClassID(out) == mxSTRUCT_CLASS &&
                    mxGetNumberOfElements(out) == 1,
                "result is not a 1x1 struct");
        const char* names[3] = {"Creation", "Access", "Write"};
        const int which[3] = {'c', 'a', 'w'};
        // Each field has to be found by its name and at its place, so a struct with the right
        // names in another order is a finding. The letters in which run in the same order as the
        // names.
        for (int k = 0; k < 3; k++) {
            const mxArray* v = mxGetField(out, 0, names[k]);
            Require(v == mxGetFieldByNumber(out, 0, k),
                    std::string("field ") + names[k] + " is not field " + std::to_string(k + 1));
            checkTime(v, which[k]);
        }
    } else {
        // With a single field asked for, the output is the time itself and not a struct, so it
        // goes through the same check directly.
        checkTime(out, field);
    }
}

}  // namespace fuzz

/*
 * A streaming XML tokenizer for spreadsheet parts: it pulls bytes from source_ in chunks into
 * buf_, checks the UTF-8 and control characters of each chunk as it arrives, and hands out start
 * tags, end tags, text and CDATA as tokens. next() runs prolog() once, then at pos_ calls markup()
 * or text(). Each returns Token, Skip, NeedMore (read more and scan the same bytes again) or Bail
 * (give up on input this scanner does not accept). Element names, attribute values and texts are
 * views into buf_, so they must be read before the next call that may fill(), since fill() moves
 * and may reallocate the buffer. Open element names and namespace prefixes are kept as stacks that
 * start_tag() pushes and pop_element() pops.
 */
#include "engine/office/xlsx_xml_scanner.h"

#include <cstring>

namespace trawlex {

namespace office {

namespace {

// The largest token (a tag, a text, a comment) the scanner holds; a larger
// one, which no spreadsheet program writes, is left to QXmlStreamReader.
constexpr size_t MAX_TOKEN = 8 * 1024 * 1024;
// A reference cut off by the end of the bytes read so far is read again
// with more; this covers every reference but those padded with zeros.
constexpr size_t MAX_REFERENCE = 16;

// Byte classes: the tests of the hot loops are one table look-up each.
enum : unsigned char {
    NAME_START = 1,  // A-Z a-z _
    NAME = 2,        // name start, 0-9 - . :
    SPACE = 4,       // space, TAB, LF, CR
    // ']' is a stop so text() can catch "]]>", and CR so that a run without it can be copied with
    // no line-end translation.
    TEXT_STOP = 8,   // what ends or changes a plain run of text: < & CR ]
};

// Built at compile time by a constexpr lambda; a byte may carry several classes ('\r' is SPACE and
// TEXT_STOP), and bytes from 0x80 up carry none, so non-ASCII bytes pass as text but never as name
// characters.
constexpr auto CLASSES = [] {
    struct Table {
        unsigned char c[256] = {};
    } t;
    for (int i = 'a'; i <= 'z'; ++i)
        t.c[i] |= NAME_START | NAME;
    for (int i = 'A'; i <= 'Z'; ++i)
        t.c[i] |= NAME_START | NAME;
    t.c[static_cast<unsigned char>('_')] |= NAME_START | NAME;
    for (int i = '0'; i <= '9'; ++i)
        t.c[i] |= NAME;
    for (const char c : {'-', '.', ':'})
        t.c[static_cast<unsigned char>(c)] |= NAME;
    for (const char c : {' ', '\t', '\n', '\r'})
        t.c[static_cast<unsigned char>(c)] |= SPACE;
    for (const char c : {'<', '&', '\r', ']'})
        t.c[static_cast<unsigned char>(c)] |= TEXT_STOP;
    return t;
}();

inline bool has_class(char c, unsigned char cls)
{
    // The cast to unsigned char makes bytes above 0x7F index 128..255 instead of a negative slot.
    return (CLASSES.c[static_cast<unsigned char>(c)] & cls) != 0;
}

inline bool is_space(char c)
{
    return has_class(c, SPACE);
}

inline bool is_name_start(char c)
{
    return has_class(c, NAME_START);
}

// Names are ASCII here; anything else makes the scan bail, which is safe.
inline bool is_name_char(char c)
{
    return has_class(c, NAME);
}

// Scans a name from i; returns its end. colon: the position of its only
// colon (npos for none); false through ok when the name is not a good
// qualified name (a second colon, one first or last).
inline size_t scan_qname(const char* b, size_t i, size_t e, size_t& colon, bool& ok)
{
    // colon is stored relative to the name start: "x:row" gives colon 1. ":a" fails at once
    // because the colon is first, and "a:" or "a:1" fail the check after the loop because no
    // name-start character follows. Callers test for the buffer end before ok, since a name
    // running to the end may still be complete once more bytes arrive.
    const size_t n0 = i;
    colon = std::string_view::npos;
    ok = true;
    while (i < e && is_name_char(b[i])) {
        if (b[i] == ':') {
            if (colon != std::string_view::npos || i == n0)
                ok = false;
            colon = i - n0;
        }
        ++i;
    }
    if (colon != std::string_view::npos && (n0 + colon + 1 >= i || !is_name_start(b[n0 + colon + 1])))
        ok = false;
    return i;
}

bool valid_xml_char(uint32_t c)
{
    // The Char production of XML 1.0: controls other than TAB, LF, CR, the surrogates and
    // U+FFFE/U+FFFF are refused.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// A reference at p ("&amp;", "&#65;", "&#x41;") that ends before lim: its
// length and the character it stands for; 0 when it is not a valid one.
size_t reference(const char* p, const char* lim, uint32_t& cp)
{
    // Numeric example "&#x41;": q skips '#' and 'x', v becomes 0x41, q stops on ';' and the length
    // is 6, with cp 65. When the ';' lies at or beyond lim the result is 0 too, which callers use
    // to tell a reference that is cut off by the bytes read so far.
    const char* q = p + 1;
    if (q < lim && *q == '#') {
        ++q;
        const bool hex = q < lim && *q == 'x';
        if (hex)
            ++q;
        uint32_t v = 0;
        int digits = 0;
        for (; q < lim && *q != ';'; ++q, ++digits) {
            int d;
            const char c = *q;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return 0;
            v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
            // Checked after every digit, so a long run of digits is refused before v can wrap
            // around.
            if (v > 0x10FFFF)
                return 0;
        }
        if (q >= lim || digits == 0 || !valid_xml_char(v))
            return 0;
        cp = v;
        return static_cast<size_t>(q + 1 - p);
    }
    static const struct {
        std::string_view name;
        char ch;
    } named[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    // A named reference matches only with its ';': "&amp;" gives 4 + 1 = 5 and '&'; "&amp" with
    // nothing after gives 0.
    const std::string_view rest(q, static_cast<size_t>(lim - q));
    for (const auto& n : named) {
        if (rest.substr(0, n.name.size()) == n.name) {
            cp = static_cast<unsigned char>(n.ch);
            return n.name.size() + 1;
        }
    }
    return 0;
}

void append_utf8(std::string& out, uint32_t c)
{
    // Callers pass only code points that reference() returned, so c never exceeds 0x10FFFF and is
    // never a surrogate; one to four bytes are written.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One complete UTF-8 sequence of len bytes: well-formed, shortest form, no
// surrogate, and a character XML allows (U+FFFE and U+FFFF are not).
bool valid_sequence(const unsigned char* s, int len)
{
    // The continuation bytes are checked first; the lead-byte cases then refuse overlong forms (C0
    // and C1 never reach here, E0 with a second byte below A0, F0 below 90), surrogates (ED A0 and
    // up), values above U+10FFFF (F4 90 and up, leads above F4), and EF BF BE or EF BF BF.
    for (int k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return false;
    }
    const unsigned char a = s[0], b = s[1];
    switch (len) {
    case 2:
        return a >= 0xC2;
    case 3:
        if (a == 0xE0 && b < 0xA0)
            return false;
        if (a == 0xED && b >= 0xA0)
            return false;
        if (a == 0xEF && b == 0xBF && (s[2] == 0xBE || s[2] == 0xBF))
            return false;
        return true;
    case 4:
        if (a == 0xF0 && b < 0x90)
            return false;
        if (a == 0xF4 && b >= 0x90)
            return false;
        return a <= 0xF4;
    default:
        return false;
    }
}

int sequence_length(unsigned char c)
{
    // 0 means no valid lead: ASCII, a stray continuation byte, C0 and C1 (which only begin
    // overlong forms) and F5 and up; validate() treats 0 on a non-ASCII byte as an error.
    if (c >= 0xF0)
        return c <= 0xF4 ? 4 : 0;
    if (c >= 0xE0)
        return 3;
    if (c >= 0xC2)
        return 2;
    return 0;
}

bool bad_control(unsigned char c)
{
    // DEL (0x7F) passes; only the C0 controls other than TAB, LF and CR are refused.
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

}  // namespace

// chunk is raised to at least 1 so each fill() asks for bytes; max_total caps the sum of bytes
// read, checked in fill().
XlsxXmlScanner::XlsxXmlScanner(XmlByteSource source, qint64 chunk, qint64 max_total)
    : source_(std::move(source)), chunk_(chunk > 0 ? chunk : 1), max_total_(max_total)
{
}

// Checks every byte as it arrives, so that no token is handed out from input
// that holds an encoding error or a forbidden character: QXmlStreamReader
// decodes each piece it is fed before reading any of it, and gives up there.
bool XlsxXmlScanner::validate(const unsigned char* p, size_t n)
{
    size_t i = 0;
    // carry_ holds the leading bytes of a sequence split by the end of the previous read and
    // carry_need_ its full length. With one-byte reads a 4-byte character can span four calls, so
    // an unfinished carry just returns true and waits.
    if (carry_len_ > 0) {
        // carry_need_ is at most 4; the bound says so to the compiler too.
        while (carry_len_ < carry_need_ && carry_len_ < static_cast<int>(sizeof carry_) && i < n) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            carry_[carry_len_++] = p[i++];
        }
        if (carry_len_ < carry_need_)
            return true;
        if (!valid_sequence(carry_, carry_len_))
            return false;
        carry_len_ = 0;
    }
    constexpr uint64_t HIGH = 0x8080808080808080ULL;
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            // All ASCII and no byte below 0x20: nothing to look at.
            if ((w & HIGH) == 0 && ((w - ONES * 0x20) & ~w & HIGH) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (bad_control(c))
                return false;
            ++i;
            continue;
        }
        const int len = sequence_length(c);
        if (len == 0)
            return false;
        // Example: a read ending in E2 82 gives carry_need_ 3 and carry_len_ 2, and the first byte
        // of the next read completes the character.
        if (i + static_cast<size_t>(len) > n) {
            carry_need_ = len;
            carry_len_ = 0;
            while (i < n && carry_len_ < static_cast<int>(sizeof carry_))  // fewer than len bytes
                carry_[carry_len_++] = p[i++];
            // What is there so far must already fit a sequence.
            for (int k = 1; k < carry_len_; ++k) {
                if ((carry_[k] & 0xC0) != 0x80)
                    return false;
            }
            return true;
        }
        if (!valid_sequence(p + i, len))
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

bool XlsxXmlScanner::fill()
{
    if (eof_)
        return false;
    if (pos_ > 0) {
        // Compacting the unread bytes to the front shifts every position and invalidates every
        // view into buf_ (name_, attrs_ values, text_begin_); the buffer only grows.
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    const size_t want = static_cast<size_t>(chunk_);
    if (buf_.size() < end_ + want)
        buf_.resize(end_ + want);
    // The new bytes go after end_ and become visible by moving end_ only after validate() accepts
    // them; a read error, the max_total cap or a bad byte all return false.
    const qint64 n = source_(buf_.data() + end_, chunk_);
    if (n < 0)
        return false;
    if (n == 0) {
        eof_ = true;
        return carry_len_ == 0;  // the part ends inside a character
    }
    total_ += n;
    if (total_ > max_total_)
        return false;
    if (!validate(reinterpret_cast<const unsigned char*>(buf_.data() + end_), static_cast<size_t>(n)))
        return false;
    end_ += static_cast<size_t>(n);
    return true;
}

// The byte-order mark and the XML declaration, which must say version 1.0
// and, if anything, UTF-8.
XlsxXmlScanner::Step XlsxXmlScanner::prolog()
{
    // Three bytes, or the end of the part, are needed before the byte-order mark can be told from
    // other input.
    while (end_ - pos_ < 3 && !eof_) {
        if (!fill())
            return Step::Bail;
    }
    if (end_ - pos_ >= 3 && std::memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0)
        pos_ += 3;
    for (;;) {
        const std::string_view avail(buf_.data() + pos_, end_ - pos_);
        // Six bytes are needed so that "<?xml" followed by a space can be told from a processing
        // instruction such as "<?xml-stylesheet", which then reaches processing_instruction() and
        // is refused there.
        if (avail.size() < 6 && !eof_) {
            if (!fill())
                return Step::Bail;
            continue;
        }
        if (avail.substr(0, 5) != "<?xml" || avail.size() < 6 || !is_space(avail[5]))
            return Step::Skip;  // no declaration
        // The whole declaration must be in the buffer; after a fill the loop starts over, taking
        // avail again because the bytes have moved.
        const size_t close = avail.find("?>");
        if (close == std::string_view::npos) {
            if (eof_ || !fill())
                return Step::Bail;
            continue;
        }
        // Example: d = " version=\"1.0\" encoding='UTF-8'": take("version") yields "1.0" and
        // leaves d = " encoding='UTF-8'".
        std::string_view d = avail.substr(5, close - 5);
        // Pseudo-attributes in their fixed order: version, encoding?, standalone?
        auto take = [&d](std::string_view key, std::string_view& value) {
            size_t i = 0;
            while (i < d.size() && is_space(d[i]))
                ++i;
            // At least one space must come before each key, and d is cut only on success, so a
            // missing encoding lets standalone follow version directly, while the fixed order XML
            // requires is kept.
            if (i == 0 || d.substr(i, key.size()) != key)
                return false;
            i += key.size();
            while (i < d.size() && is_space(d[i]))
                ++i;
            if (i >= d.size() || d[i] != '=')
                return false;
            ++i;
            while (i < d.size() && is_space(d[i]))
                ++i;
            if (i >= d.size() || (d[i] != '"' && d[i] != '\''))
                return false;
            const size_t e = d.find(d[i], i + 1);
            if (e == std::string_view::npos)
                return false;
            value = d.substr(i + 1, e - i - 1);
            d = d.substr(e + 1);
            return true;
        };
        std::string_view value;
        if (!take("version", value) || value != "1.0")
            return Step::Bail;
        if (take("encoding", value)) {
            // OR-ing 0x20 lowers ASCII letters, so "utf-8" and "UTF-8" both pass, but "UTF8" or
            // "UTF-16" bail.
            if (value.size() != 5 || (value[0] | 0x20) != 'u' || (value[1] | 0x20) != 't'
                || (value[2] | 0x20) != 'f' || value[3] != '-' || value[4] != '8')
                return Step::Bail;
        }
        if (take("standalone", value) && value != "yes" && value != "no")
            return Step::Bail;
        // Anything left is an unknown or out-of-order pseudo-attribute.
        for (char c : d) {
            if (!is_space(c))
                return Step::Bail;
        }
        // Skip with no declaration leaves pos_ just past any byte-order mark.
        pos_ += close + 2;
        return Step::Skip;
    }
}

XlsxXmlScanner::Token XlsxXmlScanner::next()
{
    // A self-closing tag gives StartElement first and this EndElement on the next call, with name_
    // unchanged; popping only now keeps the tag's open name and prefixes in force while the
    // StartElement is being read.
    if (pending_end_) {
        pending_end_ = false;
        pop_element();
        return Token::EndElement;
    }
    if (!started_) {
        started_ = true;
        if (prolog() == Step::Bail)
            return Token::Bail;
    }
    for (;;) {
        if (pos_ == end_) {
            if (!eof_) {
                if (!fill())
                    return Token::Bail;
                continue;
            }
            // The end of the part is a clean end only after the root element has closed; an empty
            // part or one cut off inside bails.
            return root_done_ ? Token::EndDocument : Token::Bail;
        }
        Token tok = Token::Bail;
        const Step step = buf_[pos_] == '<' ? markup(tok) : text(tok);
        switch (step) {
        case Step::Token:
            return tok;
        case Step::Skip:
            break;
        case Step::NeedMore:
            // pos_ is not moved by a NeedMore, so more than MAX_TOKEN unconsumed bytes means one
            // token that large, which bails instead of growing the buffer further.
            if (end_ - pos_ > MAX_TOKEN || !fill())
                return Token::Bail;
            break;
        case Step::Bail:
            return Token::Bail;
        }
    }
}

XlsxXmlScanner::Token XlsxXmlScanner::skip_element()
{
    // Otherwise it skips everything up to and through the end tag of the innermost open element
    // and returns that EndElement; the content is only counted through skip_markup(), not checked
    // as next() checks it, and no token is handed out for it.
    if (pending_end_ || open_starts_.empty())
        return next();  // a self-closing element holds nothing
    size_t depth = 1;
    for (;;) {
        if (pos_ < end_) {
            const void* lt = std::memchr(buf_.data() + pos_, '<', end_ - pos_);
            // No '<' means the rest is text inside the element: it is dropped unexamined and more
            // is read.
            if (!lt) {
                pos_ = end_;
                continue;
            }
            pos_ = static_cast<size_t>(static_cast<const char*>(lt) - buf_.data());
            const Step step = skip_markup(depth);
            if (step == Step::Token)
                return Token::EndElement;
            if (step == Step::Bail)
                return Token::Bail;
            if (step == Step::Skip)
                continue;
            // A NeedMore is retried after a fill unless one piece of markup already exceeds
            // MAX_TOKEN.
            if (end_ - pos_ > MAX_TOKEN)
                return Token::Bail;
        }
        if (eof_ || !fill())
            return Token::Bail;  // the part ends inside the element
    }
}

// One piece of markup at pos_ inside an element being skipped: depth counts
// the elements open there. Token when it closes the element skipped.
XlsxXmlScanner::Step XlsxXmlScanner::skip_markup(size_t& depth)
{
    const char* b = buf_.data();
    const std::string_view avail(b + pos_, end_ - pos_);
    auto past = [&](std::string_view opener, std::string_view closer) {
        // The search for the closer starts after the opener, so "<!-->" is not taken as closed by
        // the dashes of its own opener.
        const size_t k = avail.find(closer, opener.size());
        if (k == std::string_view::npos)
            return Step::NeedMore;
        pos_ += k + closer.size();
        return Step::Skip;
    };
    if (avail.size() < 2)
        return Step::NeedMore;
    if (avail[1] == '/') {
        // Only the element being skipped is matched by name and popped through end_tag(); deeper
        // end tags just lower depth.
        if (depth == 1)
            return end_tag(pos_ + 2);  // checks the name and leaves the element
        const size_t gt = avail.find('>');
        if (gt == std::string_view::npos)
            return Step::NeedMore;
        --depth;
        pos_ += gt + 1;
        return Step::Skip;
    }
    if (avail[1] == '?')
        return past("<?", "?>");
    if (avail[1] == '!') {
        for (const std::string_view opener : {std::string_view("<!--"), std::string_view("<![CDATA[")}) {
            // A prefix such as "<!-" at the buffer end may still become a comment or CDATA, so it
            // waits for more bytes rather than bail.
            if (avail.size() < opener.size() && opener.substr(0, avail.size()) == avail)
                return Step::NeedMore;
        }
        if (avail.substr(0, 4) == "<!--")
            return past("<!--", "-->");
        if (avail.substr(0, 9) == "<![CDATA[")
            return past("<![CDATA[", "]]>");
        return Step::Bail;
    }
    // A start tag: its end is the first '>' outside quotes.
    char quote = 0;
    // Example from depth 1 over "<a><b/></a></x>": <a> raises it to 2, <b/> leaves it at 2 because
    // '/' precedes '>', </a> lowers it to 1, and </x> goes to end_tag().
    for (size_t i = 1; i < avail.size(); ++i) {
        const char c = avail[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            if (avail[i - 1] != '/')
                ++depth;
            pos_ += i + 1;
            return Step::Skip;
        }
    }
    return Step::NeedMore;
}

XlsxXmlScanner::Step XlsxXmlScanner::markup(Token& tok)
{
    // tok is set only on Step::Token; comments and processing instructions give Skip so next()
    // moves on to what follows.
    if (pos_ + 1 >= end_)
        return Step::NeedMore;
    const char c = buf_[pos_ + 1];
    if (c == '/') {
        const Step s = end_tag(pos_ + 2);
        if (s == Step::Token)
            tok = Token::EndElement;
        return s;
    }
    if (c == '?')
        return processing_instruction(pos_ + 2);
    if (c == '!') {
        const std::string_view avail(buf_.data() + pos_, end_ - pos_);
        for (const std::string_view opener : {std::string_view("<!--"), std::string_view("<![CDATA[")}) {
            if (avail.size() < opener.size() && opener.substr(0, avail.size()) == avail)
                return Step::NeedMore;
        }
        if (avail.substr(0, 4) == "<!--")
            return comment(pos_ + 4);
        if (avail.substr(0, 9) == "<![CDATA[") {
            const Step s = cdata(pos_ + 9);
            if (s == Step::Token)
                tok = Token::Characters;
            return s;
        }
        // "<!DOCTYPE" and other declarations bail, so this scanner never handles a DTD or its
        // entities.
        return Step::Bail;  // a DTD, or something else this scanner leaves to others
    }
    const Step s = start_tag(pos_ + 1);
    if (s == Step::Token)
        tok = Token::StartElement;
    return s;
}

XlsxXmlScanner::Step XlsxXmlScanner::start_tag(size_t i)
{
    const char* b = buf_.data();
    const size_t e = end_;
    if (i >= e)
        return Step::NeedMore;
    // i is just past '<'; a tag whose name reaches the buffer end gives NeedMore, since it cannot
    // be known to be complete.
    if (!is_name_start(b[i]))
        return Step::Bail;
    const size_t n0 = i;
    size_t colon = 0;
    bool good = true;
    i = scan_qname(b, i, e, colon, good);
    if (i >= e)
        return Step::NeedMore;
    if (!good)
        return Step::Bail;
    const std::string_view qname(b + n0, i - n0);
    // Cleared for each tag, so the attributes of the previous start tag are gone; a NeedMore
    // leaves pos_ at '<' and the whole tag is scanned again after the fill.
    attrs_.clear();
    bool self_closing = false;
    bool any_prefixed = false;
    bool any_xmlns = false;
    for (;;) {
        const size_t ws = i;
        while (i < e && is_space(b[i]))
            ++i;
        if (i >= e)
            return Step::NeedMore;
        const char c = b[i];
        if (c == '>') {
            ++i;
            break;
        }
        if (c == '/') {
            if (i + 1 >= e)
                return Step::NeedMore;
            if (b[i + 1] != '>')
                return Step::Bail;
            self_closing = true;
            i += 2;
            break;
        }
        // i == ws means nothing separated this attribute from the name or the previous value, as
        // in a="1"b="2".
        if (i == ws || !is_name_start(c))
            return Step::Bail;
        const size_t a0 = i;
        size_t acolon = 0;
        i = scan_qname(b, i, e, acolon, good);
        if (i >= e)
            return Step::NeedMore;
        if (!good)
            return Step::Bail;
        const std::string_view aname(b + a0, i - a0);
        while (i < e && is_space(b[i]))
            ++i;
        if (i >= e)
            return Step::NeedMore;
        if (b[i] != '=')
            return Step::Bail;
        ++i;
        while (i < e && is_space(b[i]))
            ++i;
        if (i >= e)
            return Step::NeedMore;
        const char quote = b[i];
        if (quote != '"' && quote != '\'')
            return Step::Bail;
        const size_t v0 = ++i;
        // One pass to the closing quote, checking what the value holds.
        for (;;) {
            if (i >= e)
                return Step::NeedMore;
            const char ch = b[i];
            if (ch == quote)
                break;
            if (ch == '<')
                return Step::Bail;
            if (ch == '&') {
                // No quote can be part of a reference: it ends before the value does.
                uint32_t cp = 0;
                const size_t len = reference(b + i, b + e, cp);
                if (len == 0)
                    return e - i < MAX_REFERENCE && !eof_ ? Step::NeedMore : Step::Bail;
                i += len;
                continue;
            }
            ++i;
        }
        const bool prefixed = acolon != std::string_view::npos;
        any_prefixed |= prefixed;
        any_xmlns |= aname.size() >= 5 && aname.substr(0, 5) == "xmlns";
        // The value is kept raw, as a view into buf_; colon is kept only for prefixed names, and a
        // bare "xmlns" counts as unprefixed.
        attrs_.push_back({aname, std::string_view(b + v0, i - v0), prefixed ? acolon : std::string_view::npos});
        ++i;
    }

    // Attribute names must differ; two prefixed names with one local name
    // might name the same attribute through two prefixes: not decided here.
    for (size_t x = 0; x + 1 < attrs_.size(); ++x) {
        for (size_t y = x + 1; y < attrs_.size(); ++y) {
            const Attribute& p = attrs_[x];
            const Attribute& q = attrs_[y];
            if (p.qname == q.qname)
                return Step::Bail;
            // Example: a:x and b:x bail even if a and b could be bound to different namespaces;
            // pairs where either side is an xmlns:... declaration are exempt.
            if (p.colon != std::string_view::npos && q.colon != std::string_view::npos
                && p.qname.substr(p.colon + 1) == q.qname.substr(q.colon + 1)
                && p.qname.substr(0, p.colon) != "xmlns" && q.qname.substr(0, q.colon) != "xmlns")
                return Step::Bail;
        }
    }
    if (open_starts_.empty() && root_done_)
        return Step::Bail;  // a second root element
    // Declarations are recorded before the prefix checks, so a tag may use a prefix it declares
    // itself, as in <x:a xmlns:x="...">.
    if (any_xmlns && !declare_namespaces())
        return Step::Bail;
    if (colon != std::string_view::npos && !prefix_declared(qname.substr(0, colon)))
        return Step::Bail;
    if (any_prefixed) {
        for (const Attribute& a : attrs_) {
            if (a.colon == std::string_view::npos)
                continue;
            const std::string_view p = a.qname.substr(0, a.colon);
            // The xml prefix is bound without a declaration, and xmlns-prefixed attributes are the
            // declarations themselves.
            if (p != "xmlns" && p != "xml" && !prefix_declared(p))
                return Step::Bail;
        }
    }
    // open_names_ holds the open qnames end to end, and open_starts_ their offsets: after
    // <worksheet><sheetData> it is "worksheetsheetData" with {0, 9}.
    open_starts_.push_back(open_names_.size());
    open_names_.append(qname);
    name_ = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    pos_ = i;
    // pos_ moves only on success, so every earlier return leaves the tag to be scanned again from
    // '<'.
    pending_end_ = self_closing;
    return Step::Token;
}

// Records the xmlns:p declarations of the current start tag.
bool XlsxXmlScanner::declare_namespaces()
{
    // The number of elements open before this tag is the index the new element takes, which
    // pop_element() uses to drop these bindings when the element closes.
    const size_t depth = open_starts_.size();
    for (const Attribute& a : attrs_) {
        const bool default_ns = a.qname == "xmlns";
        const bool prefixed = a.qname.substr(0, 6) == "xmlns:";
        if (!default_ns && !prefixed)
            continue;
        // Declarations that bind the reserved names are errors; a value with
        // references is merely unusual. Both are left to the full reader.
        if (a.value.find('&') != std::string_view::npos
            || a.value == "http://www.w3.org/XML/1998/namespace" || a.value == "http://www.w3.org/2000/xmlns/")
            return false;
        // The default namespace is only checked, not recorded, since unprefixed names are never
        // tested against a declaration.
        if (prefixed) {
            const std::string_view p = a.qname.substr(6);
            // An empty value would undeclare a prefix, which XML 1.0 namespaces do not allow; xml
            // and xmlns may not be redeclared.
            if (a.value.empty() || p == "xml" || p == "xmlns")
                return false;
            prefixes_.push_back({depth, std::string(p)});
        }
    }
    return true;
}

bool XlsxXmlScanner::prefix_declared(std::string_view prefix) const
{
    // Newest first; only the prefix is kept, not the namespace it maps to, so any binding still in
    // scope counts.
    for (auto it = prefixes_.rbegin(); it != prefixes_.rend(); ++it) {
        if (it->prefix == prefix)
            return true;
    }
    return false;
}

void XlsxXmlScanner::pop_element()
{
    const size_t depth = open_starts_.size() - 1;
    // Bindings made by the closing element have depth equal to its index and go first; then its
    // name is cut from open_names_ and its offset popped.
    while (!prefixes_.empty() && prefixes_.back().depth >= depth)
        prefixes_.pop_back();
    open_names_.resize(open_starts_.back());
    open_starts_.pop_back();
    if (open_starts_.empty())
        root_done_ = true;
}

XlsxXmlScanner::Step XlsxXmlScanner::end_tag(size_t i)
{
    const char* b = buf_.data();
    const size_t e = end_;
    const size_t n0 = i;
    // Only name characters are taken, so "</a b>" fails at the '>' test; space before '>' is
    // allowed.
    while (i < e && is_name_char(b[i]))
        ++i;
    const size_t n1 = i;
    while (i < e && is_space(b[i]))
        ++i;
    if (i >= e)
        return Step::NeedMore;
    if (b[i] != '>' || open_starts_.empty())
        return Step::Bail;
    const std::string_view qname(b + n0, n1 - n0);
    // The name must match the innermost open qname byte for byte, prefix included.
    if (qname != std::string_view(open_names_).substr(open_starts_.back()))
        return Step::Bail;
    const size_t colon = qname.find(':');
    name_ = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    pos_ = i + 1;
    pop_element();
    return Step::Token;
}

XlsxXmlScanner::Step XlsxXmlScanner::comment(size_t i)
{
    const char* b = buf_.data();
    for (;;) {
        // Each '-' is tried in turn: in "<!-- a-b -->" the dash in a-b is passed over; nothing
        // moves pos_ until the comment ends, so a NeedMore scans it again from '<'.
        const void* dash = std::memchr(b + i, '-', end_ - i);
        if (!dash)
            return Step::NeedMore;
        const size_t k = static_cast<size_t>(static_cast<const char*>(dash) - b);
        if (k + 1 >= end_)
            return Step::NeedMore;
        if (b[k + 1] == '-') {
            if (k + 2 >= end_)
                return Step::NeedMore;
            // XML allows "--" in a comment only as part of its closing "-->".
            if (b[k + 2] != '>')
                return Step::Bail;  // "--" inside a comment
            pos_ = k + 3;
            return Step::Skip;
        }
        i = k + 1;
    }
}

XlsxXmlScanner::Step XlsxXmlScanner::processing_instruction(size_t i)
{
    const char* b = buf_.data();
    const size_t t0 = i;
    while (i < end_ && is_name_char(b[i]))
        ++i;
    if (i >= end_)
        return Step::NeedMore;
    const std::string_view target(b + t0, i - t0);
    if (target.empty() || !is_name_start(target[0]) || target.find(':') != std::string_view::npos)
        return Step::Bail;
    // Targets beginning with xml in any case are reserved, which also catches an XML declaration
    // that is not at the start.
    if (target.size() >= 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        return Step::Bail;  // reserved names, and a declaration out of place
    // "<?pi?>" closes right after the target; the loop below then finds that same '?'.
    if (b[i] == '?') {
        if (i + 1 >= end_)
            return Step::NeedMore;
        if (b[i + 1] != '>')
            return Step::Bail;
    } else if (!is_space(b[i])) {
        return Step::Bail;
    }
    for (;;) {
        const void* q = std::memchr(b + i, '?', end_ - i);
        if (!q)
            return Step::NeedMore;
        const size_t k = static_cast<size_t>(static_cast<const char*>(q) - b);
        if (k + 1 >= end_)
            return Step::NeedMore;
        if (b[k + 1] == '>') {
            pos_ = k + 2;
            return Step::Skip;
        }
        i = k + 1;
    }
}

XlsxXmlScanner::Step XlsxXmlScanner::cdata(size_t i)
{
    // CDATA may only stand inside an element.
    if (open_starts_.empty())
        return Step::Bail;
    const char* b = buf_.data();
    const size_t start = i;
    for (;;) {
        const void* q = std::memchr(b + i, ']', end_ - i);
        if (!q)
            return Step::NeedMore;
        const size_t k = static_cast<size_t>(static_cast<const char*>(q) - b);
        if (k + 2 >= end_)
            return Step::NeedMore;
        if (b[k + 1] == ']' && b[k + 2] == '>') {
            text_begin_ = b + start;
            text_end_ = b + k;
            text_cdata_ = true;
            // References are not decoded in CDATA, so only a CR makes the text need
            // append_text()'s line-end pass.
            text_plain_ = std::memchr(text_begin_, '\r', k - start) == nullptr;
            pos_ = k + 3;
            return Step::Token;
        }
        i = k + 1;
    }
}

XlsxXmlScanner::Step XlsxXmlScanner::text(Token& tok)
{
    const char* b = buf_.data();
    // A long text needs several reads: go on where the last look stopped.
    bool plain = text_resume_plain_;
    size_t k = pos_ + text_resume_;
    text_resume_ = 0;
    text_resume_plain_ = true;
    const auto need_more = [&] {
        text_resume_ = k - pos_;
        text_resume_plain_ = plain;
        return Step::NeedMore;
    };
    for (;;) {
        while (k < end_ && !has_class(b[k], TEXT_STOP))
            ++k;
        if (k >= end_) {
            if (!eof_)
                return need_more();
            // Text may run to the end of the part only outside the root element, where it must
            // then be white space.
            if (!open_starts_.empty())
                return Step::Bail;  // the document breaks off inside an element
            break;
        }
        const char c = b[k];
        if (c == '<')
            break;
        if (c == '&') {
            // No "<" can be part of a reference: it ends before the text does.
            uint32_t cp = 0;
            const size_t len = reference(b + k, b + end_, cp);
            if (len == 0)
                return end_ - k < MAX_REFERENCE && !eof_ ? need_more() : Step::Bail;
            plain = false;
            k += len;
        } else if (c == '\r') {
            plain = false;
            ++k;
        } else {  // ']': "]]>" may not stand in text
            // A ']' close to the buffer end waits for two more bytes to rule out "]]>"; at the end
            // of the part it is plain text.
            if (k + 2 >= end_ && !eof_)
                return need_more();
            if (k + 2 < end_ && b[k + 1] == ']' && b[k + 2] == '>')
                return Step::Bail;
            ++k;
        }
    }
    const size_t stop = k;
    if (open_starts_.empty()) {
        // Outside the root element only white space may stand.
        for (size_t j = pos_; j < stop; ++j) {
            if (!is_space(b[j]))
                return Step::Bail;
        }
        pos_ = stop;
        return Step::Skip;
    }
    // The token covers the text up to the next '<'; plain true means its bytes can be copied as
    // they stand.
    text_begin_ = b + pos_;
    text_end_ = b + stop;
    text_cdata_ = false;
    text_plain_ = plain;
    pos_ = stop;
    tok = Token::Characters;
    return Step::Token;
}

std::optional<std::string_view> XlsxXmlScanner::raw_attribute(std::string_view name) const
{
    for (const Attribute& a : attrs_) {
        // The match is on the full qname, prefix included; the value is raw and lasts only until
        // the next start tag or fill.
        if (a.qname == name)
            return a.value;
    }
    return std::nullopt;
}

void XlsxXmlScanner::append_text(std::string& out) const
{
    // Appends to out rather than replacing it.
    if (text_plain_) {
        out.append(text_begin_, text_end_);
        return;
    }
    for (const char* p = text_begin_; p < text_end_; ++p) {
        const char c = *p;
        // A CR LF pair and a lone CR both become one LF: "a&amp;b\r\nc" gives "a&b\nc".
        if (c == '\r') {
            out.push_back('\n');
            if (p + 1 < text_end_ && p[1] == '\n')
                ++p;
        } else if (c == '&' && !text_cdata_) {
            uint32_t cp = 0;
            // Relies on text() having accepted every reference in the text, so len is never 0
            // here.
            const size_t len = reference(p, text_end_, cp);
            append_utf8(out, cp);
            p += len - 1;
        } else {
            out.push_back(c);
        }
    }
}

void XlsxXmlScanner::decode_attribute(std::string_view raw, std::string& out)
{
    const char* end = raw.data() + raw.size();
    for (const char* p = raw.data(); p < end; ++p) {
        const char c = *p;
        // Attribute-value normalization: a CR LF pair becomes one space, and each other CR, LF or
        // TAB a space. References are decoded after that, so "a\r\nb&#9;" gives "a b" and a real
        // TAB; out is appended to.
        if (c == '\r') {
            out.push_back(' ');
            if (p + 1 < end && p[1] == '\n')
                ++p;
        } else if (c == '\n' || c == '\t') {
            out.push_back(' ');
        } else if (c == '&') {
            uint32_t cp = 0;
            // Relies on start_tag() having accepted every reference in a value taken from
            // raw_attribute().
            const size_t len = reference(p, end, cp);
            append_utf8(out, cp);
            p += len - 1;
        } else {
            out.push_back(c);
        }
    }
}

QString XlsxXmlScanner::to_qstring(std::string_view utf8)
{
    qsizetype boms = 0;
    // Leading encoded U+FEFF characters are cut off and put back as QChars after the conversion,
    // so they reach the QString whatever the UTF-8 decoder does with a leading byte-order mark.
    while (utf8.substr(0, 3) == "\xEF\xBB\xBF") {
        utf8.remove_prefix(3);
        ++boms;
    }
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (boms > 0)
        s.prepend(QString(boms, QChar(0xFEFF)));
    return s;
}

}  // namespace office

}  // namespace trawlex

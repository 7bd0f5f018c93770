#pragma once
// A fast pull scanner for the large XML parts of a workbook (worksheets and
// the shared strings). QXmlStreamReader spends most of a big sheet's time in
// building tokens, attribute vectors and strings the sheet reader never looks
// at; this scanner hands out views into its input buffer instead.
//
// It reads UTF-8 only and is deliberately strict: anything it does not fully
// understand (another encoding, a DTD, a malformed or merely unusual
// construct, bad UTF-8, a character XML does not allow) ends the scan with
// Token::Bail, before any token of the doubtful input is handed out. Callers
// then read the part again with QXmlStreamReader, whose verdict stands, so
// that a file reads the same either way and damage stays damage. Bail is
// therefore also the answer to damaged input: the scanner never decides
// whether a file is well-formed, it only decides when it is sure.
//
// Elements are reported by local name (a prefix such as "x:" is dropped, as
// the workbook readers match by local name); a self-closing element gives a
// StartElement and an EndElement. Characters are the text between markup,
// CDATA included; a text that comments or CDATA sections
// interrupt comes in several pieces.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QtGlobal>

namespace trawlex {

namespace office {

// Reads the next bytes of a part into buf (at most max); returns how many,
// 0 at the end of the part, or a negative number on a read failure.
using XmlByteSource = std::function<qint64(char* buf, qint64 max)>;

class XlsxXmlScanner {
public:
    enum class Token { StartElement, EndElement, Characters, EndDocument, Bail };

    // chunk: the bytes asked of the source at a time; max_total: the most
    // bytes read from the part before the scan bails.
    XlsxXmlScanner(XmlByteSource source, qint64 chunk, qint64 max_total);
    XlsxXmlScanner(const XlsxXmlScanner&) = delete;
    XlsxXmlScanner& operator=(const XlsxXmlScanner&) = delete;

    Token next();
    // Passes over everything inside the current StartElement and returns its
    // EndElement (or Bail, as next() would), handing out no token in between.
    // Only the markup's structure is followed there: a skipped text or
    // attribute is not judged, so a caller skips only what it would ignore.
    Token skip_element();

    // Local name of the current StartElement or EndElement.
    std::string_view name() const { return name_; }
    // An attribute without prefix of the current StartElement, as written
    // between its quotes (references not yet resolved); nullopt when absent.
    std::optional<std::string_view> raw_attribute(std::string_view name) const;
    // The current Characters piece with references resolved and line ends
    // normalised, appended as UTF-8.
    void append_text(std::string& out) const;

    // An attribute value as the XML rules give it: references resolved and
    // each line end or tab a space. The value must come from raw_attribute.
    static void decode_attribute(std::string_view raw, std::string& out);
    // UTF-8 to QString, keeping a leading U+FEFF (QString::fromUtf8 drops it).
    static QString to_qstring(std::string_view utf8);

    // Every attribute of the current StartElement, namespace declarations
    // included, values as written.
    struct Attribute {
        std::string_view qname;
        std::string_view value;
        size_t colon;  // of the prefix, or npos
    };
    const std::vector<Attribute>& attributes() const { return attrs_; }

private:
    enum class Step { Token, Skip, NeedMore, Bail };

    bool fill();
    bool validate(const unsigned char* p, size_t n);
    Step prolog();
    Step markup(Token& tok);
    Step start_tag(size_t p);
    Step end_tag(size_t p);
    Step comment(size_t p);
    Step processing_instruction(size_t p);
    Step cdata(size_t p);
    Step text(Token& tok);
    Step skip_markup(size_t& depth);
    bool declare_namespaces();
    bool prefix_declared(std::string_view prefix) const;
    void pop_element();

    XmlByteSource source_;
    qint64 chunk_;
    qint64 max_total_;
    qint64 total_ = 0;
    std::vector<char> buf_;
    size_t pos_ = 0;  // first byte not yet consumed
    size_t end_ = 0;  // end of the bytes read
    bool eof_ = false;
    bool started_ = false;
    bool root_done_ = false;
    bool pending_end_ = false;
    // An incomplete UTF-8 sequence at the end of the bytes read so far.
    unsigned char carry_[4] = {};
    int carry_len_ = 0;
    int carry_need_ = 0;

    // Current token.
    std::string_view name_;
    std::vector<Attribute> attrs_;
    const char* text_begin_ = nullptr;
    const char* text_end_ = nullptr;
    bool text_cdata_ = false;
    bool text_plain_ = true;  // no reference and no CR: the bytes are the text
    size_t text_resume_ = 0;  // where the scan of an unfinished text stopped
    bool text_resume_plain_ = true;

    // Open elements: qualified names, one after another.
    std::string open_names_;
    std::vector<size_t> open_starts_;
    // Namespace prefixes in scope: the depth that declared each.
    struct Prefix {
        size_t depth;
        std::string prefix;
    };
    std::vector<Prefix> prefixes_;
};

}  // namespace office

}  // namespace trawlex

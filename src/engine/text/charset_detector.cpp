#include "engine/text/charset_detector.h"

#include <chardet.h>
#include <unicode/ucsdet.h>

#include <QByteArray>

namespace trawlex {

const QStringList DETECTOR_NAMES = {
    // libchardet's own names.
    QStringLiteral("ASCII"),        QStringLiteral("UTF-8"),
    QStringLiteral("UTF-16BE"),     QStringLiteral("UTF-16LE"),
    QStringLiteral("UTF-32BE"),     QStringLiteral("UTF-32LE"),
    QStringLiteral("X-ISO-10646-UCS-4-3412"), QStringLiteral("X-ISO-10646-UCS-4-2143"),
    QStringLiteral("Shift_JIS"),    QStringLiteral("EUC-JP"),
    QStringLiteral("ISO-2022-JP"),  QStringLiteral("EUC-KR"),
    QStringLiteral("ISO-2022-KR"),  QStringLiteral("Big5"),
    QStringLiteral("x-euc-tw"),     QStringLiteral("GB18030"),
    QStringLiteral("gb18030"),      QStringLiteral("HZ-GB-2312"),
    QStringLiteral("ISO-2022-CN"),  QStringLiteral("windows-1250"),
    QStringLiteral("ISO-8859-2"),   QStringLiteral("windows-1251"),
    QStringLiteral("ISO-8859-5"),   QStringLiteral("KOI8-R"),
    QStringLiteral("x-mac-cyrillic"), QStringLiteral("IBM855"),
    QStringLiteral("IBM866"),       QStringLiteral("windows-1252"),
    QStringLiteral("windows-1253"), QStringLiteral("ISO-8859-7"),
    QStringLiteral("windows-1255"), QStringLiteral("ISO-8859-8"),
    QStringLiteral("TIS-620"),
    // The Latin families that ICU's recognisers add.
    QStringLiteral("ISO-8859-1"),   QStringLiteral("ISO-8859-9"),
    QStringLiteral("windows-1254"),
};

namespace {

struct Answer {
    QString name;
    float confidence = 0.0f;
};

Answer chardet_answer(QByteArrayView sample)
{
    // This version of the interface reads up to the first NUL: hand it a
    // terminated copy.
    const QByteArray text(sample.data(), sample.size());
    Detect* det = detect_init();
    DetectObj* obj = detect_obj_init();
    Answer a;
    if (det && obj && detect_handledata(&det, text.constData(), &obj) == CHARDET_SUCCESS
        && obj->encoding) {
        a.name = QString::fromLatin1(obj->encoding);
        a.confidence = obj->confidence;
    }
    if (obj)
        detect_obj_free(&obj);
    if (det)
        detect_destroy(&det);
    return a;
}

// The C1 controls 80-9F never occur in ISO-8859 text; the Windows code pages
// put letters and punctuation there.
bool has_c1_bytes(QByteArrayView sample)
{
    for (char c : sample) {
        if (uchar(c) >= 0x80 && uchar(c) <= 0x9F)
            return true;
    }
    return false;
}

// The lines that hold a byte above 7F: in a mostly English file with a few
// translated lines, the English would otherwise decide the alphabet.
QByteArray lines_beyond_ascii(QByteArrayView sample)
{
    QByteArray out;
    qsizetype start = 0;
    const qsizetype n = sample.size();
    while (start < n) {
        qsizetype end = sample.indexOf('\n', start);
        if (end < 0)
            end = n;
        const QByteArrayView line = sample.sliced(start, end - start);
        for (char c : line) {
            if (uchar(c) >= 0x80) {
                out.append(line.data(), line.size());
                out.append('\n');
                break;
            }
        }
        start = end + 1;
    }
    return out;
}

enum class Latin { None, Western, Central, Turkish };

// Which Latin alphabet ICU's recognisers (language n-grams for each) score
// highest, whatever their absolute confidence.
Latin icu_latin_family(QByteArrayView sample)
{
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector* det = ucsdet_open(&err);
    if (U_FAILURE(err) || !det)
        return Latin::None;
    ucsdet_setText(det, sample.data(), static_cast<int32_t>(sample.size()), &err);
    int32_t n = 0;
    const UCharsetMatch** all = U_SUCCESS(err) ? ucsdet_detectAll(det, &n, &err) : nullptr;
    Latin best = Latin::None;
    int32_t best_confidence = -1;
    for (int32_t i = 0; U_SUCCESS(err) && all && i < n; ++i) {
        const char* name = ucsdet_getName(all[i], &err);
        const int32_t confidence = ucsdet_getConfidence(all[i], &err);
        if (U_FAILURE(err) || !name)
            break;
        const QLatin1String nm(name);
        Latin family = Latin::None;
        if (nm == QLatin1String("ISO-8859-1") || nm == QLatin1String("windows-1252"))
            family = Latin::Western;
        else if (nm == QLatin1String("ISO-8859-2") || nm == QLatin1String("windows-1250"))
            family = Latin::Central;
        else if (nm == QLatin1String("ISO-8859-9") || nm == QLatin1String("windows-1254"))
            family = Latin::Turkish;
        if (family != Latin::None && confidence > best_confidence) {
            best = family;
            best_confidence = confidence;
        }
    }
    ucsdet_close(det);
    return best;
}

}  // namespace

std::optional<QString> statistical_guess(QByteArrayView sample)
{
    const Answer a = chardet_answer(sample);
    if (a.name.isEmpty() || !(a.confidence > 0.6f))
        return std::nullopt;
    const bool c1 = has_c1_bytes(sample);
    // libchardet answers these for any Latin-script text, Western European
    // and Turkish too; ICU tells the alphabets apart (measured with
    // bench/detect_eval.py). Its confidence stays the one that counts.
    if (a.name == QLatin1String("ISO-8859-2") || a.name == QLatin1String("windows-1250")
        || a.name == QLatin1String("windows-1252")) {
        switch (icu_latin_family(lines_beyond_ascii(sample))) {
        case Latin::Western:
            return c1 ? QStringLiteral("windows-1252") : QStringLiteral("ISO-8859-1");
        case Latin::Central:
            return c1 ? QStringLiteral("windows-1250") : QStringLiteral("ISO-8859-2");
        case Latin::Turkish:
            return c1 ? QStringLiteral("windows-1254") : QStringLiteral("ISO-8859-9");
        case Latin::None:
            break;
        }
    }
    if (c1 && a.name == QLatin1String("ISO-8859-7"))
        return QStringLiteral("windows-1253");
    if (c1 && a.name == QLatin1String("ISO-8859-8"))
        return QStringLiteral("windows-1255");
    return a.name;
}

}  // namespace trawlex

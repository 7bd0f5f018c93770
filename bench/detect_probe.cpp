// Helper of detect_eval.py: for each "PATH<TAB>TRUE-ENCODING" line on standard
// input, prints what the six fixed tries decide and what each statistical
// detector (ICU's ucsdet and libchardet) answers, with whether the answer
// decodes the file to the same text as its true encoding.

#include <cstdio>
#include <iostream>
#include <string>

#include <chardet.h>
#include <unicode/ucsdet.h>

#include <QFile>

#include "engine/text/encoding_utils.h"

using namespace trawlex;

namespace {

// True when decoding the whole file with the candidate name, replacing what cannot be decoded,
// gives exactly the text a strict decode with the true encoding gives. An unknown name or any
// exception counts as false, so a file the true encoding cannot read never matches.
bool same_text(const QByteArray& bytes, const QString& name, const QString& truth)
{
    try {
        return codec_known(name) && decode_replace(bytes, name) == decode_strict(bytes, truth);
    } catch (const std::exception&) {
        return false;
    }
}

// Returns ICU's single best match: the charset name and its 0–100 confidence scaled to 0–1 (80
// becomes 0.8). When setting the text or detecting fails, or no match comes back, the name is
// empty and the confidence 0.0.
std::pair<QString, double> icu_guess(const QByteArray& sample)
{
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector* det = ucsdet_open(&err);
    std::pair<QString, double> out{QString(), 0.0};
    ucsdet_setText(det, sample.constData(), int32_t(sample.size()), &err);
    const UCharsetMatch* m = U_SUCCESS(err) ? ucsdet_detect(det, &err) : nullptr;
    if (U_SUCCESS(err) && m) {
        out.first = QString::fromLatin1(ucsdet_getName(m, &err));
        out.second = ucsdet_getConfidence(m, &err) / 100.0;
    }
    ucsdet_close(det);
    return out;
}

// The libchardet counterpart, whose confidence is already a fraction. On failure, or when no
// encoding is named, the name is empty and the confidence 0.0; the detector and the result object
// are freed either way.
std::pair<QString, double> chardet_guess(const QByteArray& sample)
{
    Detect* det = detect_init();
    DetectObj* obj = detect_obj_init();
    std::pair<QString, double> out{QString(), 0.0};
    if (detect_handledata(&det, sample.constData(), &obj) == CHARDET_SUCCESS && obj->encoding) {
        out.first = QString::fromLatin1(obj->encoding);
        out.second = obj->confidence;
    }
    detect_obj_free(&obj);
    detect_destroy(&det);
    return out;
}

// Every answer of ICU's detector, as NAME:CONFIDENCE separated by commas.
QString icu_all(const QByteArray& sample)
{
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector* det = ucsdet_open(&err);
    ucsdet_setText(det, sample.constData(), int32_t(sample.size()), &err);
    int32_t n = 0;
    const UCharsetMatch** all = U_SUCCESS(err) ? ucsdet_detectAll(det, &n, &err) : nullptr;
    QStringList out;
    // The loop ends at the first error, so a failed name or confidence lookup cuts the list short;
    // output looks like "UTF-8:80,ISO-8859-1:30".
    for (int32_t i = 0; U_SUCCESS(err) && all && i < n; ++i) {
        out << QStringLiteral("%1:%2")
                   .arg(QString::fromLatin1(ucsdet_getName(all[i], &err)))
                   .arg(ucsdet_getConfidence(all[i], &err));
    }
    ucsdet_close(det);
    return out.join(QLatin1Char(','));
}

}  // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString l = QString::fromStdString(line);
        const qsizetype tab = l.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        const QString path = l.left(tab), truth = l.mid(tab + 1);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        // Only the first DETECT_SAMPLE_BYTES bytes reach the guessers, while same_text decodes the
        // whole file, so a guess drawn from the start can still fail on a later byte.
        const QByteArray sample = bytes.left(DETECT_SAMPLE_BYTES);
        const std::optional<QString> guess = _guess_encoding_from_bytes(sample);
        // This column shows the guess only when TRY_ENCODINGS holds it, else "-"; the twelfth
        // column prints the guess unfiltered.
        const QString fixed = guess && TRY_ENCODINGS.contains(*guess) ? *guess : QStringLiteral("-");
        // A NUL in the sample skips both statistical detectors: their columns show "-", 0.000 and
        // 0, and the last column is empty.
        const bool has_nul = sample.contains('\0');
        const auto icu = has_nul ? std::pair<QString, double>{} : icu_guess(sample);
        const auto cd = has_nul ? std::pair<QString, double>{} : chardet_guess(sample);
        // Thirteen tab-separated columns: path, truth, fixed answer and match flag, ICU name,
        // confidence and flag, libchardet name, confidence and flag, the raw guess and its flag,
        // then ICU's full list.
        std::printf("%s\t%s\t%s\t%d\t%s\t%.3f\t%d\t%s\t%.3f\t%d\t%s\t%d\t%s\n", qPrintable(path),
                    qPrintable(truth), qPrintable(fixed), fixed != u"-" && same_text(bytes, fixed, truth),
                    qPrintable(icu.first.isEmpty() ? u"-"_qs : icu.first), icu.second,
                    !icu.first.isEmpty() && same_text(bytes, icu.first, truth),
                    qPrintable(cd.first.isEmpty() ? u"-"_qs : cd.first), cd.second,
                    !cd.first.isEmpty() && same_text(bytes, cd.first, truth),
                    qPrintable(guess.value_or(u"-"_qs)), guess && same_text(bytes, *guess, truth),
                    qPrintable(has_nul ? QString() : icu_all(sample)));
    }
    return 0;
}

#pragma once
// The statistical character-encoding detector behind the last step of
// detection: Mozilla's universal detector (libchardet), whose confidence runs
// from 0 to 1 and means what the "greater than 0.6" rule expects. Its Latin
// answers do not tell Western, Central European and Turkish text apart, so
// for those ICU's recognisers choose the alphabet, and bytes 80-9F choose
// the Windows code page over the ISO 8859 part.

#include <optional>

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace trawlex {

// The detector's name for the sample's encoding when it is confident above
// 0.6, else std::nullopt. The sample must hold no NUL byte (detection has
// turned such a sample away before).
std::optional<QString> statistical_guess(QByteArrayView sample);

// Every name the detector can return, as it writes them (libchardet 1.0.4
// and the Latin names above).
extern const QStringList DETECTOR_NAMES;

}  // namespace trawlex

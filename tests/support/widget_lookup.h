#pragma once
// Finds a control of a window the way a user's tools do: by its objectName.
// A control that is not there ends the test run with its name, rather than
// failing later on a null pointer.

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace trawlex::testing {

template <class W>
W* child(const QObject* root, const char* name)
{
    W* found = root->findChild<W*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named %s", W::staticMetaObject.className(), name);
    return found;
}

}  // namespace trawlex::testing

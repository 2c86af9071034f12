#pragma once
// A temporary folder that lives for one test, with a helper to read back a file's bytes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace orvex::test {

class TempDir {
public:
    TempDir() { dir_.setAutoRemove(true); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    QByteArray read(const QString& name) const {
        QFile f(file(name));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }
    bool write(const QString& name, const QByteArray& bytes) const {
        QFile f(file(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        return f.write(bytes) == bytes.size();
    }

private:
    QTemporaryDir dir_;
};

}  // namespace orvex::test

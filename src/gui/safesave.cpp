#include "gui/safesave.h"

#include "common/atomicfile.h"
#include "common/errors.h"

#include <QBuffer>

namespace kestrel {

namespace {

bool refused(const QString& path, const std::string& why, std::string* reason) {
    if (reason) *reason = why.empty() ? path.toStdString() + ": the writer failed" : why;
    return false;
}

} // namespace

bool saveEncoded(const QString& path, const std::function<bool(QIODevice&)>& write,
                 std::string* reason) {
    try {
        AtomicFile out(path.toStdString());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!write(buffer)) return refused(path, "", reason);
        out.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        out.commit();
        return true;
    } catch (const IoError& e) {
        return refused(path, e.what(), reason);
    }
}

bool saveByName(const QString& path, const std::function<bool(const QString& temp)>& write,
                std::string* reason) {
    try {
        ReplacementFile out(path.toStdString());
        if (!write(QString::fromStdString(out.temp()))) return refused(path, "", reason);
        out.commit();
        return true;
    } catch (const IoError& e) {
        return refused(path, e.what(), reason);
    }
}

} // namespace kestrel

#include "files/hdfservice.h"

#include "common/errors.h"
#include "common/notifier.h"
#include "files/hdfhelper.h"
#include "files/nexusaccess.h"
#include "files/nexusread.h"
#include "files/nexuswrite.h"
#include "files/sessionhdf5.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>

namespace kestrel {

namespace {

namespace fs = std::filesystem;
using namespace helperwire;

class Status {
public:
    void tag(Tag t) { bytes(&t, 1); }
    void byte(char c) { bytes(&c, 1); }
    void text(const std::string& s) {
        const std::uint64_t n = s.size();
        bytes(&n, sizeof n);
        bytes(s.data(), s.size());
    }

private:
    void bytes(const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(kStatusFd, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(3); // the program has gone
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
};

// Sends every message at once, so that the messages shown before a crash still arrive.
class SendingNotifier : public Notifier {
public:
    explicit SendingNotifier(Status& out) : out_(out) {}
    void show(MessageKind kind, const std::string& title, const std::string& text) override {
        out_.tag(kMessage);
        out_.byte(static_cast<char>(kind));
        out_.text(title);
        out_.text(text);
    }

private:
    Status& out_;
};

// Works in the file's own folder and names files by their names there: the NeXus API writes
// a file's path into fixed buffers in some of its messages, and HDF4 keeps the path a file
// was created under as the name of one of its groups, which the NeXus API reads back into a
// buffer of 128 bytes.
std::string enterFolderOf(const std::string& path) {
    const fs::path p(path);
    if (!p.has_parent_path()) return path;
    std::error_code ec;
    fs::current_path(p.parent_path(), ec);
    if (ec) throw IoError(path, "cannot enter the folder of the file: " + ec.message());
    return p.filename().string();
}

void read(WireReader& in, WireWriter& out, Notifier& messages) {
    const std::string path = in.text();
    const auto layout = static_cast<NexusLayout>(in.number());
    const std::string entry = in.text();
    putContent(out, readNexusContent(enterFolderOf(path), layout, messages, entry));
}

void list(WireReader& in, WireWriter& out) {
    const std::string path = in.text();
    putDataGroups(out, listNexusContent(enterFolderOf(path)));
}

void write(WireReader& in, WireWriter& out, bool plain, Notifier& messages) {
    const std::string temp = in.text();
    const std::string path = in.text();
    const bool update = in.number() != 0;
    const auto format = static_cast<NexusFileFormat>(in.number());
    const NexusCompression c = getCompression(in);
    const SavedSpectrum s = getSaved(in);
    const std::string name = enterFolderOf(temp);
    if (plain) {
        writePlainHdfContent(s, name, path, c);
        out.number(1);
        return;
    }
    out.number(writeNexusContent(s, name, path, update, format, c, messages) ? 1 : 0);
}

} // namespace

int serveHdfRequest() {
    Status status;
    SendingNotifier relay(status);
    silenceNexusLibrary();
    try {
        const MappedFile request(kRequestFd);
        WireReader in(request.bytes(), "the request");
        WireWriter out(kResultFd);
        switch (static_cast<HelperTask>(in.number())) {
        case HelperTask::ReadNexus:
            read(in, out, relay);
            break;
        case HelperTask::ListNexus:
            list(in, out);
            break;
        case HelperTask::WriteNexus:
            write(in, out, false, relay);
            break;
        case HelperTask::WritePlainHdf:
            write(in, out, true, relay);
            break;
        case HelperTask::WriteSession: {
            const std::string temp = in.text();
            const std::string path = in.text();
            writeSessionHdf5(in, temp, path);
            break;
        }
        case HelperTask::ReadSession:
            readSessionHdf5(in.text(), out);
            break;
        default:
            throw IoError("the request", "asks for work the helper does not know");
        }
        out.finish();
        status.tag(kResult);
    } catch (const IoError& e) {
        status.tag(kIoError);
        status.text(e.reason());
    } catch (const std::bad_alloc&) {
        status.tag(kNoMemory);
    } catch (const std::exception& e) {
        status.tag(kOther);
        status.text(e.what());
    }
    return 0;
}

} // namespace kestrel

#include "app/offline/bootstrap_answer_reader.h"

#include "app/models/json_readers.h"
#include "app/offline/offline_database_exception.h"

#include <QFile>
#include <QJsonDocument>

#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace korvi::offline {

namespace {

// Qt's JSON reader refuses documents nested deeper than this; so does this
// reading, so that both take the same answers.
constexpr int kNestingLimit = 1024;
constexpr qsizetype kReadBlock = 64 * 1024;

// The file as RapidJSON reads it, a block at a time, able to keep the text
// of the value being read (one record or one small part) as it goes by.
class CapturingFileStream
{
public:
    using Ch = char;

    CapturingFileStream(QFile &file, const BootstrapAnswerReader::Arriving &arriving)
        : m_file(file)
        , m_arriving(arriving)
        , m_block(kReadBlock, Qt::Uninitialized)
        , m_data(m_block.constData())
    {
        refill();
        // Qt's reader skips a byte order mark; RapidJSON's does not.
        if (m_size - m_pos >= 3 && std::string_view(m_data + m_pos, 3) == "\xEF\xBB\xBF")
            m_pos += 3;
    }

    Ch Peek() const { return m_pos < m_size ? m_data[m_pos] : '\0'; }
    Ch Take()
    {
        if (m_pos >= m_size)
            return '\0';
        const Ch c = m_data[m_pos++];
        if (m_pos == m_size)
            refill();
        return c;
    }
    size_t Tell() const { return size_t(m_offset + m_pos); }

    // Not written to.
    Ch *PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch *) { return 0; }

    bool failed() const { return m_failed; }

    // Keeps the text of the object about to be read, from its "{" on. The
    // iterative reader tells of an object's start and end before it takes
    // the bracket: here the next character is the "{", and at its end the
    // "}".
    void beginCapture()
    {
        m_capture.clear();
        m_capturing = true;
        m_mark = m_pos;
    }
    QByteArray endCapture()
    {
        m_capture.append(m_block.constData() + m_mark, std::min(m_pos + 1, m_size) - m_mark);
        m_capturing = false;
        return std::exchange(m_capture, QByteArray());
    }

private:
    void refill()
    {
        if (m_capturing) {
            m_capture.append(m_block.constData() + m_mark, m_size - m_mark);
            m_mark = 0;
        }
        m_offset += m_size;
        m_pos = 0;
        m_size = m_file.read(m_block.data(), m_block.size());
        // At the end of what has arrived so far: the rest is waited for.
        while (m_size == 0 && m_arriving && m_arriving(m_offset))
            m_size = m_file.read(m_block.data(), m_block.size());
        if (m_size < 0) {
            m_size = 0;
            m_failed = true;
        }
    }

    QFile &m_file;
    const BootstrapAnswerReader::Arriving &m_arriving;
    QByteArray m_block;
    // The block's bytes, read without a detach check per character.
    const char *m_data;
    qint64 m_offset = 0;
    qint64 m_size = 0;
    qint64 m_pos = 0;
    bool m_failed = false;
    bool m_capturing = false;
    qint64 m_mark = 0;
    QByteArray m_capture;
};

enum class Part { Lease, Profile, Dashboard, Reports };
constexpr std::array<std::string_view, 4> kPartNames{"lease", "profile", "dashboard", "reports"};

// The answer's top object, or its "data" object.
enum class Place { Top = 0, Data = 1 };

enum class ListState { Absent, Whole, Broken };

// What one place of the answer holds.
struct PlaceFound
{
    std::array<std::optional<QJsonObject>, 4> parts;
    std::array<int, 4> partsNamed{};
    // Inventory, sales.
    std::array<ListState, 2> lists{ListState::Absent, ListState::Absent};
    std::array<int, 2> listsNamed{};
    QStringList held;
    int heldNamed = 0;

    bool whole() const
    {
        for (int index = 0; index < 4; ++index) {
            if (partsNamed[index] != 1 || !parts[index])
                return false;
        }
        return listsNamed[0] == 1 && listsNamed[1] == 1 && lists[0] == ListState::Whole &&
               lists[1] == ListState::Whole;
    }
};

int listIndex(CachedTable table)
{
    return table == CachedTable::Inventory ? 0 : 1;
}

// The answer's events, read in one of two ways: checking (the small parts
// decoded, every record's id read) or storing (the records of the lists of
// one place decoded and handed to a sink piece by piece).
class AnswerHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, AnswerHandler>
{
public:
    // Checking.
    explicit AnswerHandler(CapturingFileStream &stream)
        : m_stream(stream)
    {}
    // Storing the lists of `place`.
    AnswerHandler(CapturingFileStream &stream, Place place, CachedListSink &sink)
        : m_stream(stream)
        , m_storePlace(place)
        , m_sink(&sink)
    {}

    bool rootIsObject = false;
    std::array<PlaceFound, 2> found;
    int dataObjects = 0;

    // Scalars: only a record's id is ever read from one, so only that one
    // is made into a value.
    bool Null()
    {
        return value([] { return QJsonValue(); });
    }
    bool Bool(bool b)
    {
        return value([b] { return QJsonValue(b); });
    }
    bool Int(int i)
    {
        return value([i] { return QJsonValue(qint64(i)); });
    }
    bool Uint(unsigned u)
    {
        return value([u] { return QJsonValue(qint64(u)); });
    }
    bool Int64(int64_t i)
    {
        return value([i] { return QJsonValue(qint64(i)); });
    }
    bool Uint64(uint64_t u)
    {
        return value([u] {
            return u > uint64_t(std::numeric_limits<qint64>::max()) ? QJsonValue(double(u))
                                                                    : QJsonValue(qint64(u));
        });
    }
    bool Double(double d)
    {
        return value([d] { return QJsonValue(d); });
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        return value([text, length] { return QJsonValue(QString::fromUtf8(text, qsizetype(length))); });
    }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        // Names matter in a place (its parts and lists) and, for "id", in a
        // record; every other name goes by unread.
        Frame &top = m_frames.back();
        if (top.kind == Kind::Place)
            top.key.assign(text, length);
        else if (top.kind == Kind::Record)
            top.atId = std::string_view(text, length) == "id";
        return true;
    }

    bool StartObject() { return open(true); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    enum class Kind {
        // The top object or "data": holds the parts and the lists.
        Place,
        // A part being kept whole.
        Part,
        // The list of held operation ids: its texts are kept.
        Held,
        List,
        Record,
        // Anything else: only its depth counts.
        Other,
    };
    struct Frame
    {
        Kind kind = Kind::Other;
        Place place = Place::Top;
        int index = 0; // the part, or the list (0 inventory, 1 sales)
        // The name of the member being read, in a place.
        std::string key;
        // A record's member being read is its "id".
        bool atId = false;
        std::optional<qint64> id;
    };

    bool checking() const { return m_sink == nullptr; }

    // A scalar in the place of the innermost frame, made by `scalar` if read.
    template<typename Make> bool value(Make scalar)
    {
        if (m_frames.empty())
            return true; // a scalar answer: not an object
        Frame &top = m_frames.back();
        switch (top.kind) {
        case Kind::Place:
            placeMember(top, false, false);
            break;
        case Kind::List:
            breakList(top);
            break;
        case Kind::Record:
            if (top.atId)
                top.id = json::recordInteger(scalar());
            break;
        case Kind::Held:
            if (const QJsonValue id = scalar(); id.isString())
                found[int(top.place)].held.append(id.toString());
            break;
        case Kind::Part:
        case Kind::Other:
            break;
        }
        return true;
    }

    void breakList(const Frame &list) { found[int(list.place)].lists[list.index] = ListState::Broken; }

    // A member of a place: notes what it is; gives the frame its value
    // opens when it is a container.
    Frame placeMember(const Frame &place, bool container, bool object)
    {
        PlaceFound &here = found[int(place.place)];
        Frame next;
        next.place = place.place;
        if (place.place == Place::Top && place.key == "data") {
            if (object) {
                ++dataObjects;
                next.kind = Kind::Place;
                next.place = Place::Data;
            }
            return next;
        }
        for (int index = 0; index < int(kPartNames.size()); ++index) {
            if (place.key != kPartNames[index])
                continue;
            ++here.partsNamed[index];
            if (object && checking()) {
                next.kind = Kind::Part;
                next.index = index;
                m_stream.beginCapture();
            }
            return next;
        }
        if (place.key == "held") {
            ++here.heldNamed;
            if (container && !object && checking())
                next.kind = Kind::Held;
            return next;
        }
        for (const CachedTable table : {CachedTable::Inventory, CachedTable::Sales}) {
            const int index = listIndex(table);
            if (place.key != (table == CachedTable::Inventory ? "inventory" : "sales"))
                continue;
            ++here.listsNamed[index];
            here.lists[index] = container && !object ? ListState::Whole : ListState::Broken;
            if (container && !object) {
                next.kind = Kind::List;
                next.index = index;
                if (storing(next))
                    m_sink->beginList(table);
            }
            return next;
        }
        return next;
    }

    bool storing(const Frame &list) const { return !checking() && list.place == m_storePlace; }

    bool open(bool object)
    {
        if (int(m_frames.size()) >= kNestingLimit)
            return false;
        if (m_frames.empty()) {
            rootIsObject = object;
            Frame root;
            root.kind = object ? Kind::Place : Kind::Other;
            m_frames.push_back(root);
            return true;
        }
        const Frame &top = m_frames.back();
        Frame next;
        switch (top.kind) {
        case Kind::Place:
            next = placeMember(top, true, object);
            break;
        case Kind::List:
            if (!object) {
                breakList(top);
                break;
            }
            next.kind = Kind::Record;
            next.place = top.place;
            next.index = top.index;
            if (storing(top))
                m_stream.beginCapture();
            break;
        case Kind::Record:
            // An id that is a list or an object is no id.
            if (top.atId)
                m_frames.back().id.reset();
            break;
        case Kind::Part:
        case Kind::Held:
        case Kind::Other:
            break;
        }
        m_frames.push_back(std::move(next));
        return true;
    }

    bool close()
    {
        const Frame done = std::move(m_frames.back());
        m_frames.pop_back();
        switch (done.kind) {
        case Kind::Part:
            found[int(done.place)].parts[done.index] = decode(m_stream.endCapture());
            break;
        case Kind::Record:
            if (checking()) {
                if (!done.id || *done.id <= 0)
                    breakList(done);
            } else if (storing(done)) {
                // Handed on as its text: the writer decodes only what it
                // does not already hold.
                m_piece.append(RecordText{m_stream.endCapture(), done.id});
                if (m_piece.size() >= BootstrapAnswerReader::piece)
                    handOn(done.index);
            }
            break;
        case Kind::List:
            if (storing(done)) {
                handOn(done.index);
                m_sink->endList(done.index == 0 ? CachedTable::Inventory : CachedTable::Sales);
            }
            break;
        case Kind::Place:
        case Kind::Held:
        case Kind::Other:
            break;
        }
        return true;
    }

    void handOn(int list)
    {
        if (m_piece.isEmpty())
            return;
        m_sink->addRecordTexts(list == 0 ? CachedTable::Inventory : CachedTable::Sales, m_piece);
        m_piece.clear();
    }

    static std::optional<QJsonObject> decode(const QByteArray &text)
    {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        return document.object();
    }

    CapturingFileStream &m_stream;
    Place m_storePlace = Place::Data;
    CachedListSink *m_sink = nullptr;
    std::vector<Frame> m_frames;
    QList<RecordText> m_piece;
};

// Iterative: no recursion however deep the answer nests, and the capture
// of an object's text relies on its order of events.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

// Reads the whole file through `handler`; false when it is not one JSON
// value. The check validates the text's UTF-8, as Qt's reader does; the
// second reading of the same file needs not do it again (a sixth of its
// time): a record it hands on is either decoded by Qt's reader, or known by
// its digest as a text that was.
bool readAnswer(CapturingFileStream &stream, AnswerHandler &handler, bool validateEncoding)
{
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        validateEncoding ? reader.Parse<kParseFlags | rapidjson::kParseValidateEncodingFlag>(stream, handler)
                         : reader.Parse<kParseFlags>(stream, handler);
    return result && !stream.failed();
}

} // namespace

BootstrapAnswerReader::Check BootstrapAnswerReader::check(const QString &path, const Arriving &arriving)
{
    Check check;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return check;
    CapturingFileStream stream(file, arriving);
    AnswerHandler handler(stream);
    if (!readAnswer(stream, handler, true) || !handler.rootIsObject)
        return check;
    check.isObject = true;
    // "data" decides where the parts stand only when it is one object.
    const bool inData = handler.dataObjects > 0;
    if (handler.dataObjects > 1)
        return check;
    const PlaceFound &place = handler.found[int(inData ? Place::Data : Place::Top)];
    if (!place.whole())
        return check;
    check.parts = Parts{*place.parts[int(Part::Lease)],
                        *place.parts[int(Part::Profile)],
                        *place.parts[int(Part::Dashboard)],
                        *place.parts[int(Part::Reports)],
                        place.heldNamed == 1 ? place.held : QStringList(),
                        inData};
    return check;
}

CachedListSource BootstrapAnswerReader::lists(const QString &path, bool inData, Arriving arriving)
{
    return [path, inData, arriving = std::move(arriving)](CachedListSink &sink) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw OfflineDatabaseException(
                QStringLiteral("the stored answer cannot be opened: %1").arg(file.errorString()));
        CapturingFileStream stream(file, arriving);
        AnswerHandler handler(stream, inData ? Place::Data : Place::Top, sink);
        if (!readAnswer(stream, handler, false))
            throw OfflineDatabaseException(QStringLiteral("the stored answer no longer reads whole"));
    };
}

} // namespace korvi::offline

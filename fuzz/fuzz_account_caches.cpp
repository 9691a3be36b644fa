// The account documents the models read back, fed arbitrary bytes: the text is read as the
// address-book cache, as a legacy server's book document and as the device-group cache, each by
// its model's own reader in a live main window against the stand-in core. A read either takes
// the document or fails with a message; whatever a model then holds, it writes into a document
// that reads back whole and writes again to the same text, as a cache does across a restart (the
// same text unless the input escapes a surrogate, which may stand alone and is not written). A
// legacy document that fails leaves the book it was read into as it was.

#include "context/json_fields.h"
#include "context/native_model.h"
#include "context/window_context.h"
#include "models/accounts/ab_model.h"
#include "models/accounts/group_model.h"
#include "models/session/ffi.h"
#include "platform/multi_window.h"
#include "reactive/tasks.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

struct LiveModels
{
    lv::platform::MultiWindow facility;
    lv::WindowContext *context = nullptr;
    std::shared_ptr<lv::LegacyAb> legacyBook;
};

LiveModels *g_models = nullptr;

void tearDown()
{
    if (!g_models)
        return;
    g_models->legacyBook.reset();
    delete g_models->context;
    delete g_models;
    g_models = nullptr;
    QCoreApplication::sendPostedEvents();
}

LiveModels &live()
{
    if (g_models)
        return *g_models;
    if (!qApp) {
        static int argc = 1;
        static char name[] = "fuzz_account_caches";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    g_models = new LiveModels;
    g_models->context = new lv::WindowContext(g_models->facility, 0, QStringList());
    bool ready = false;
    auto init =
        lv::reactive::toFuture(g_models->context->platformFFI().init(QStringLiteral("main")));
    init.onFinished([&ready](const auto &) { ready = true; });
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    g_models->legacyBook =
        std::make_shared<lv::LegacyAb>(*g_models->context->globalFFI().abModel());
    qAddPostRoutine(tearDown);
    return *g_models;
}

// The text a cache document is stored as, and that text read again.
QString textOf(const QJsonObject &document)
{
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
}

QJsonObject readBack(const QString &text)
{
    const std::optional<QJsonObject> document = lv::objectFromText(text);
    if (!document)
        __builtin_trap();
    return *document;
}

// A refused document must say why.
void checkRefusal(const std::exception &e)
{
    if (*e.what() == '\0')
        __builtin_trap();
}

QString abCacheText(const lv::AbModel &model)
{
    QJsonArray entries;
    for (const QJsonObject &entry : model.serializeCache())
        entries.append(entry);
    return textOf(QJsonObject{{QStringLiteral("ab_entries"), entries}});
}

// Reads data as the address-book cache; true when the read took the whole document.
bool readBooks(lv::AbModel &model, const QJsonObject &data)
{
    try {
        model.deserializeCache(data);
    } catch (const std::exception &e) {
        checkRefusal(e);
        return false;
    }
    return true;
}

void exerciseAddressBooks(lv::AbModel &model, const QJsonObject &data, bool exact)
{
    readBooks(model, data);
    if (!model.currentName.value().isEmpty())
        __builtin_trap();
    QStringList names;
    for (const auto &book : model.addressBooks.value()) {
        if (names.contains(book->name()))
            __builtin_trap();
        names << book->name();
    }
    // The cache holds the personal books and the current one: each book read is made current in
    // turn (the reads are repeatable), so that every one is written.
    names.prepend(QString());
    constexpr qsizetype kMostCurrentBooks = 16;
    for (const QString &current : names.mid(0, kMostCurrentBooks)) {
        readBooks(model, data);
        model.currentName.set(current);
        const QString written = abCacheText(model);
        if (!readBooks(model, readBack(written)))
            __builtin_trap();
        model.currentName.set(current);
        if (exact && abCacheText(model) != written)
            __builtin_trap();
    }
}

struct LegacyContent
{
    QStringList tags;
    QList<lv::Peer> peers;
    QMap<QString, quint32> tagColors;
    bool operator==(const LegacyContent &) const = default;
};

LegacyContent contentOf(const lv::LegacyAb &book)
{
    return {book.tags.value(), book.peers.value(), book.tagColors.value()};
}

void exerciseLegacyDocument(lv::LegacyAb &book, const QJsonObject &document, bool exact)
{
    // The book as an earlier pull left it, one of its peers online.
    const QString onlineId = QStringLiteral("kept-online");
    book.deserialize(QJsonObject{
        {QStringLiteral("tags"), QJsonArray{QStringLiteral("earlier")}},
        {QStringLiteral("peers"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), onlineId}},
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("kept-offline")}}}}});
    book.peers.modify([](QList<lv::Peer> &peers) { peers.first().online = true; });
    const LegacyContent before = contentOf(book);
    try {
        book.deserialize(document);
    } catch (const std::exception &e) {
        checkRefusal(e);
        if (!(contentOf(book) == before))
            __builtin_trap();
        return;
    }
    // Online flags stay with the peers known before; every tag has a colour.
    for (const lv::Peer &peer : book.peers.value())
        if (peer.online != (peer.id == onlineId))
            __builtin_trap();
    for (const QString &tag : book.tags.value())
        if (!book.tagColors.value().contains(tag))
            __builtin_trap();
    const QString written = textOf(book.serialize());
    try {
        book.deserialize(readBack(written));
    } catch (const std::exception &) {
        __builtin_trap();
    }
    if (exact && textOf(book.serialize()) != written)
        __builtin_trap();
}

void exerciseGroups(lv::GroupModel &model, const QJsonObject &data, bool exact)
{
    try {
        model.deserializeCache(data);
    } catch (const std::exception &e) {
        checkRefusal(e);
    }
    const QString written = textOf(model.serializeCache());
    try {
        model.deserializeCache(readBack(written));
    } catch (const std::exception &) {
        __builtin_trap();
    }
    if (exact && textOf(model.serializeCache()) != written)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The readers' failures are what is tried here, not their log lines.
    QLoggingCategory::setFilterRules(QStringLiteral("lumivane.*=false"));
    LiveModels &models = live();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QJsonObject> document = lv::objectFromText(text);
    if (!document)
        return 0;
    // An escaped surrogate, at any depth of the texts inside texts, may stand alone.
    static const QRegularExpression surrogate(QStringLiteral(R"(\\u[dD][89a-fA-F])"));
    const bool exact = !surrogate.match(text).hasMatch();
    lv::FFI &ffi = models.context->globalFFI();
    exerciseAddressBooks(*ffi.abModel(), *document, exact);
    exerciseLegacyDocument(*models.legacyBook, *document, exact);
    exerciseGroups(*ffi.groupModel(), *document, exact);
    return 0;
}

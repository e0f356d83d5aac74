#include "foundation/ZORThread.h"
#include "foundation/ZORLineEdit.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <stdexcept>

using Hux::Tools::ZORLineEdit;
using Hux::Tools::ZORThread;
using TestSupport::TempDir;

namespace {

// OpenSSL's heap blocks in use, counted through its own allocation hooks; they can only be set before
// its first block, so they are set as the binary starts.
std::atomic<long> s_opensslBlocks{0};

void* countedMalloc(std::size_t size, const char*, int) {
    void* block = std::malloc(size);
    if (block)
        ++s_opensslBlocks;
    return block;
}

void* countedRealloc(void* block, std::size_t size, const char*, int) {
    void* moved = std::realloc(block, size);
    if (!block && moved)
        ++s_opensslBlocks;
    else if (block && size == 0)
        --s_opensslBlocks;
    return moved;
}

void countedFree(void* block, const char*, int) {
    if (block)
        --s_opensslBlocks;
    std::free(block);
}

const bool s_opensslCounted = CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree) == 1;

// Gives the calling thread OpenSSL state of its own: an error queue and random generators.
void useOpenSslState() {
    unsigned char bytes[16];
    ASSERT_EQ(RAND_bytes(bytes, sizeof bytes), 1);
    ERR_raise(ERR_LIB_USER, 1);
    ERR_clear_error();
}

class Worker : public QObject {
public:
    QThread* ranOn = nullptr;
    void work() { ranOn = QThread::currentThread(); }
    void fail() { throw std::runtime_error("worker failed"); }
};

// Calls the handlers as the drag-and-drop machinery of a real desktop would.
class TestEdit : public ZORLineEdit {
public:
    using ZORLineEdit::dragEnterEvent;
    using ZORLineEdit::dropEvent;
};

QMimeData* urls(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> list;
    for (const std::string& p : paths)
        list << QUrl::fromLocalFile(QString::fromStdString(p));
    data->setUrls(list);
    return data;
}

bool dragAccepted(TestEdit& edit, QMimeData* data) {
    QDragEnterEvent event(QPoint(1, 1), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    edit.dragEnterEvent(&event);
    const bool accepted = event.isAccepted();
    delete data;
    return accepted;
}

void drop(TestEdit& edit, QMimeData* data) {
    QDropEvent event(QPointF(1, 1), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    edit.dropEvent(&event);
    delete data;
}

} // namespace

TEST(ZORThread, RunsAnEventLoopThatDeliversQueuedCalls) {
    ZORThread thread;
    Worker worker;
    worker.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        &worker, [&] { worker.work(); }, Qt::QueuedConnection);
    for (int i = 0; i < 2000 && !worker.ranOn; ++i)
        QThread::msleep(10);
    EXPECT_EQ(worker.ranOn, &thread);
    thread.quit();
    EXPECT_TRUE(thread.wait(30000));
}

TEST(ZORThread, AnEscapingExceptionIsReportedAndEndsTheThread) {
    ZORThread thread;
    Worker worker;
    worker.moveToThread(&thread);
    QSignalSpy aborted(&thread, &ZORThread::threadAbortedAfterError);
    testing::internal::CaptureStderr();
    // Unwinding through glib's C dispatch loop skips glib's release of Qt's event source, a leak that a
    // leak-checking build reports; the thread gets Qt's own event dispatcher, which has no C frames.
    qputenv("QT_NO_GLIB", "1");
    thread.start();
    QMetaObject::invokeMethod(
        &worker, [&] { worker.fail(); }, Qt::QueuedConnection);
    EXPECT_TRUE(thread.wait(30000)) << "the thread ends on its own";
    qunsetenv("QT_NO_GLIB");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("worker failed"), std::string::npos);
    ASSERT_TRUE(aborted.count() == 1 || aborted.wait(10000));
    EXPECT_EQ(aborted.first().first().toString(), "worker failed");
}

// The thread's OpenSSL state is given back by the time the thread counts as finished: the program
// that waits for it and ends at once leaves none of it behind (the C library would free it only after
// the wait has returned, too late when the process is ending).
TEST(ZORThread, GivesBackItsOwnOpenSslStateBeforeItFinishes) {
    if (!s_opensslCounted)
        GTEST_SKIP() << "OpenSSL allocated memory before its allocation hooks could be set";
    // What the whole process shares is made first, here.
    useOpenSslState();
    const long shared = s_opensslBlocks;
    ZORThread thread;
    Worker worker;
    worker.moveToThread(&thread);
    long whileUsed = -1;
    long atFinish = -1;
    QObject::connect(
        &thread, &QThread::finished, &thread, [&] { atFinish = s_opensslBlocks; }, Qt::DirectConnection);
    thread.start();
    QMetaObject::invokeMethod(
        &worker,
        [&] {
            useOpenSslState();
            whileUsed = s_opensslBlocks;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_GT(whileUsed, shared) << "the thread had state of its own";
    EXPECT_EQ(atFinish, shared);
}

TEST(ZORLineEdit, AcceptsDraggedFilesMatchingPatternsAnywhereInThePath) {
    TempDir dir;
    TestEdit edit;
    edit.fileNamePatterns = QStringList{"*.pem", "*.crt"};
    EXPECT_TRUE(dragAccepted(edit, urls({dir.file("sub/leaf.PEM")})));
    EXPECT_FALSE(dragAccepted(edit, urls({dir.file("leaf.der")})));
    EXPECT_TRUE(dragAccepted(edit, urls({dir.file("leaf.crt"), dir.file("other.der")})))
        << "first file decides";
    auto* text = new QMimeData;
    text->setText("out");
    EXPECT_TRUE(dragAccepted(edit, text));

    edit.acceptSeveralFiles = true;
    EXPECT_FALSE(dragAccepted(edit, urls({dir.file("a.pem"), dir.file("b.der")})));
    EXPECT_TRUE(dragAccepted(edit, urls({dir.file("a.pem"), dir.file("b.pem")})));

    TestEdit any;
    EXPECT_TRUE(dragAccepted(any, urls({dir.file("whatever.bin")})));
}

TEST(ZORLineEdit, DropShowsAbsolutePathsAndFollowsLinks) {
    TempDir dir;
    TestSupport::writeFile(dir.file("target.pem"), "x");
    QFile::link(QString::fromStdString(dir.file("target.pem")), QString::fromStdString(dir.file("link.pem")));

    TestEdit edit;
    drop(edit, urls({dir.file("a.pem"), dir.file("b.pem"), dir.file("c.pem")}));
    EXPECT_EQ(edit.text().toStdString(), dir.file("a.pem")) << "only the first file in one-file mode";
    drop(edit, urls({dir.file("link.pem")}));
    EXPECT_EQ(edit.text().toStdString(), dir.file("target.pem"));
    auto* text = new QMimeData;
    text->setText("out");
    drop(edit, text);
    EXPECT_EQ(edit.text(), QDir::current().absoluteFilePath("out"));

    edit.acceptSeveralFiles = true;
    drop(edit, urls({dir.file("a.pem"), dir.file("b.pem")}));
    EXPECT_EQ(edit.text().toStdString(), dir.file("a.pem") + "|" + dir.file("b.pem"));
}

#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <memory>

bool pumpUntil(const std::function<bool()>& done, int hangGuardMs) {
    // The condition is tested before the deadline on each round, so one that already holds returns
    // true without handling a single event.
    QDeadlineTimer guard(hangGuardMs);
    while (!done()) {
        if (guard.hasExpired()) {
            return false;
        }
        // The 5 ms cap ends a pass even under a steady stream of events, so the condition and the
        // deadline are looked at again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void drainBackground() {
    // A background task may be waiting for a main-queue step (an alert), so the queue
    // keeps running while the pool finishes.
    while (!QThreadPool::globalInstance()->waitForDone(1)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // A task may queue a last step just before it ends, after the loop's final pass; this pass
    // delivers it.
    QCoreApplication::processEvents();
}

void answerFileDialog(const QString& choice) {
    // Answered again until the dialog is gone: on a busy machine the dialog may turn an
    // answer down with a message box of its own, which is closed too. A dialog nobody
    // answers would hold the test for ever, so after a while it is rejected and the test
    // fails instead.
    constexpr int MAX_TRIES = 3000;
    // Owned by the application, so a test that ends before the dialog is gone leaves no
    // timer behind for the leak checker.
    auto* poll = new QTimer(QCoreApplication::instance());
    auto seen = std::make_shared<bool>(false);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, choice, seen, tries] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (*seen) {
                poll->stop();
                poll->deleteLater();
            }
            return;
        }
        if (!*seen) {
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
            *seen = true;
        }
        if (choice.isEmpty()) {
            dialog->reject();
        } else if (++*tries > MAX_TRIES) {
            ADD_FAILURE() << "the file dialog never took " << choice.toStdString();
            dialog->reject();
        } else {
            // A message box the dialog raises runs inside accept(), so inside this slot;
            // another timer closes it, and the next tick answers again.
            auto* closer = new QTimer(dialog);
            QObject::connect(closer, &QTimer::timeout, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    box->reject();
                }
            });
            closer->start(50);
            dialog->selectFile(choice);
            // As a user types it: the dialog may not have read the folder yet, and then
            // leaves its selection empty.
            if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                edit->setText(choice);
            }
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog checks the choice
            delete closer;
        }
    });
    poll->start(10);
}

bool dropFileOn(QWidget* window, const std::string& path, QPoint pos) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QFile::decodeName(path.c_str()))});
    // A position over no child gives null and so no drop at all. Otherwise the walk climbs from
    // the innermost child and may reach the window itself.
    QWidget* target = window->childAt(pos);
    while (target != nullptr && !target->acceptDrops()) {
        target = target->parentWidget();
    }
    if (target == nullptr) {
        return false;
    }
    const QPoint at = target->mapFrom(window, pos);
    // Both events hold only a pointer to `mime`, which therefore has to outlive them. The position
    // is given in the target's own coordinates, not the window's.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QStringList visibleTexts(const QWidget* root) {
    struct Item {
        QPoint at;
        QString text;
    };
    std::vector<Item> items;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        // Visibility is asked relative to `root`, so the texts are found even when `root` itself
        // has not been shown.
        if (!widget->isVisibleTo(root)) {
            continue;
        }
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            // A label showing a picture is left out, while a label or button with an empty text
            // still adds an empty entry.
            if (label->pixmap().isNull()) {
                text = label->text();
            } else {
                continue;
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            text = button->text();
        } else {
            continue;
        }
        items.push_back({widget->mapTo(root, QPoint(0, 0)), text});
    }
    // Rows are told apart by the exact y of the top edge: positions (5,10), (2,10) and (9,4) come
    // out as (9,4), (2,10), (5,10). Widgets at the same point keep the order in which they were
    // found.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QStringList texts;
    for (const Item& item : items) {
        texts << item.text;
    }
    return texts;
}

// Returns the encoded path, or an empty string when the file cannot be opened or takes fewer bytes
// than given. The file closes on return, so the caller can read it at once.
std::string writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return {};
    }
    return QFile::encodeName(path).toStdString();
}

std::string writeSampleLog(const QTemporaryDir& dir, const QString& name, int days,
                           int linesPerDay) {
    QByteArray text;
    const int lastDay = 4;  // 2026-03-04
    for (int d = days - 1; d >= 0; --d) {
        // Oldest day first: with 3 days, `d` runs 2, 1, 0 and gives 02, 03, 04. More than 4 days
        // would run below the first of the month.
        const QByteArray day =
            QByteArray("2026-03-") + QByteArray::number(lastDay - d).rightJustified(2, '0');
        for (int i = 0; i < linesPerDay; ++i) {
            const QByteArray time = QByteArray::number(10 + i / 60).rightJustified(2, '0') + ":" +
                                    QByteArray::number(i % 60).rightJustified(2, '0') + ":00,000";
            // With 40 lines a day this gives 4 ERROR (3, 13, 23, 33), 4 WARN (7, 17, 27, 37), 12
            // INFO and 20 DEBUG lines.
            QByteArray level = i % 10 == 3   ? "ERROR"
                               : i % 10 == 7 ? "WARN"
                               : i % 2       ? "INFO"
                                             : "DEBUG";
            text += day + " " + time + " [" + level + "] [worker-" + QByteArray::number(i % 4) +
                    "] [OrderService] - Request " + QByteArray::number(i * 17) + " took " +
                    QByteArray::number(i * 3) + " ms\n";
            if (level == "ERROR") {
                text += "java.lang.IllegalStateException: order " + QByteArray::number(i) + "\n";
                text += "\tat com.example.Orders.place(Orders.java:42)\n";
            }
        }
    }
    return writeFile(dir, name, text);
}

namespace {
Services alertingTo(PipelineFixtureBase& fixture) {
    Services given;
    given.alert = [&fixture](const std::string& message) {
        if (fixture.alertWith) {
            fixture.alertWith(message);
        } else {
            fixture.alerts->push_back(message);
        }
    };
    return given;
}
}  // namespace

PipelineFixtureBase::PipelineFixtureBase()
    : alerts(std::make_shared<std::vector<std::string>>()),
      data(std::make_unique<Data>(alertingTo(*this))),
      bridge(std::make_unique<DataBridge>(*data)) {}

PipelineFixtureBase::~PipelineFixtureBase() {
    drainBackground();
    bridge.reset();
    data.reset();
}

bool PipelineFixtureBase::isSettled() const {
    const Data::Status status = data->status();
    // Waiting alone is not rest; it takes a recorded alert to show that a load came back. Alerts
    // stay in the list until a test removes them, so an old one counts for later waits too.
    return status == Data::Status::loaded || (status == Data::Status::waiting && !alerts->empty());
}

bool PipelineFixtureBase::waitUntilSettled() {
    return pumpUntil([this] { return isSettled(); });
}

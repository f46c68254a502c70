#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// What "Go to" was asked for: a zero-based line of the file, as the details show lines, or an
// instant in UTC (seconds since 1970).
struct GoToTarget {
    std::optional<int64_t> line;
    std::optional<double> instant;
};

// "12345" is a line; "2026-12-20", "2026-12-20 14:03", "2026-12-20T14:03:59.120" are times in
// UTC. None for anything else.
std::optional<GoToTarget> parseGoTo(const QString& text);

// Ctrl+L: one field that takes a line or a time. `go` goes there and answers why it could
// not (the dialog then stays open with the reason), or an empty text when it went.
class GoToDialog : public QDialog {
    Q_OBJECT
  public:
    using Go = std::function<QString(const GoToTarget&)>;
    GoToDialog(Go go, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QLabel* errorLabel() const { return error_; }

  private:
    void tryToGo();

    Go go_;
    QLineEdit* field_ = nullptr;
    QLabel* error_ = nullptr;
};

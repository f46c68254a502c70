#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QListView;
class QStandardItemModel;
class RecentFiles;

// The compact list of recent files on the loading screen: a dimmed "Recent files" over one
// row per file, its name and then its folder. Files that are gone are dimmed and cannot be
// chosen. A click or Return chooses a file. Hidden while there is nothing to list.
class RecentFilesList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int ROW_HEIGHT = 22;

    RecentFilesList(RecentFiles& recent, int width, QWidget* parent = nullptr);

    // Reads the list and whether each file is there again.
    void refresh();
    QListView* list() const { return list_; }
    int rowCount() const;

  signals:
    void chosen(const std::string& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void choose(int row);

    RecentFiles& recent_;
    QLabel* title_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
};

/*
 * Forwards what the document model reports as Qt signals: property writes become the status or
 * progress signal, list changes become the list and record signals. Each signal is emitted inside
 * the observer call itself, so receivers connected directly see the model's own order.
 */
#include "views/window/DataBridge.h"

#include "core/document/ListChange.h"

DataBridge::DataBridge(Data& data, QObject* parent) : QObject(parent), data_(data) {
    // Data calls its observers on the main queue, so the signals are emitted on the GUI
    // thread and receivers can update widgets directly.
    observerToken_ = data_.addObserver([this](Data::Property property) {
        if (property == Data::Property::status) {
            emit statusChanged();
        } else {
            emit progressChanged(property);
        }
    });
    listToken_ = data_.addListObserver([this](const ListChange& change) {
        switch (change.kind) {
            case ListChange::Kind::aboutToBeReplaced:
                emit listAboutToBeReplaced();
                break;
            case ListChange::Kind::replaced:
                emit listReplaced();
                break;
            case ListChange::Kind::appended:
                emit recordsAppended(static_cast<qsizetype>(change.first),
                                     static_cast<qsizetype>(change.count));
                break;
            case ListChange::Kind::changed:
                emit recordsChanged(change.positions);
                break;
        }
    });
}

// Both observers capture this, so they are removed before the object goes. The Data is held by
// reference and must outlive the bridge.
DataBridge::~DataBridge() {
    data_.removeObserver(observerToken_);
    data_.removeObserver(listToken_);
}

/*
 * Runs the toolkit's events from the program's own loop. WaitForEvents blocks until an event
 * arrives, a timer ends the wait or Wake is called. woken_ is atomic, and a Wake that happens
 * before the wait makes the next wait only process pending events and return at once.
 */
#include "platform/gui/TQtEventPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <climits>

void TQtEventPump::ProcessPending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TQtEventPump::WaitForEvents(int64_t maxMs) {
    // A wake that is already pending, or a zero or negative limit, means no blocking at all.
    if (woken_.exchange(false) || maxMs <= 0) {
        ProcessPending();
        return;
    }
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    // A timer bounds the wait; Wake() interrupts it through the dispatcher.
    QTimer limit;
    limit.setSingleShot(true);
    // Limits of INT_MAX or more start no timer, so the wait has no bound.
    if (maxMs < INT_MAX)
        limit.start(static_cast<int>(maxMs));
    dispatcher->processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    // Clears a wake that arrived during this wait, since the wait has already returned.
    woken_.store(false);
    QCoreApplication::sendPostedEvents();
}

void TQtEventPump::Wake() {
    woken_.store(true);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

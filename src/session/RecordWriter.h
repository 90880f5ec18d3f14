#pragma once

#include <DataFolder.h>

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Writes the data log's lines and the saved photographs on a thread of its own, in the order they
// were handed in. Waiting for another counter's lock on a shared Data.txt (up to 3 s) then never
// holds up a read, the window or the link; a failure comes back on the owner's thread.
class RecordWriter : public QObject {
    Q_OBJECT

public:
    explicit RecordWriter(QObject* parent = nullptr);
    // Writes what is still waiting, then ends the thread.
    ~RecordWriter() override;

    // `folder` is the data folder (DataFolderPath), as the data log takes it.
    void AppendLog(std::string folder, std::string line, int logStyle);
    void SavePhoto(std::string dataPath, std::string cid, std::vector<std::uint8_t> jpeg);

    // Nothing waiting, nothing being written, and every outcome told (writeFailed, jobDone).
    bool Idle() const;

signals:
    // One line saying what could not be written; photograph = the photograph, else the log line.
    void writeFailed(const QString& message, bool photograph);
    // One line about what was written anyway (a data folder other accounts may read), each time it is met.
    void writeWarning(const QString& message);
    // Each job, written or not, once done.
    void jobDone();

private:
    struct Job {
        std::function<WriteResult()> write;
        bool photograph = false;
    };
    void Run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    int m_unreported = 0; // jobs taken whose outcome the owner has not been told yet
    bool m_stop = false;
    std::thread m_thread;
};

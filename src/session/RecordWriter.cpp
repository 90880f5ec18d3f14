#include "RecordWriter.h"

#include <DataLog.h>
#include <PhotoStore.h>

RecordWriter::RecordWriter(QObject* parent) : QObject(parent) {
    m_thread = std::thread([this] { Run(); });
}

RecordWriter::~RecordWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RecordWriter::AppendLog(std::string folder, std::string line, int logStyle) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{[folder = std::move(folder), line = std::move(line), logStyle] {
                                 return AppendDataLog(folder, line, logStyle);
                             },
                             false});
    }
    m_wake.notify_all();
}

void RecordWriter::SavePhoto(std::string dataPath, std::string cid, std::vector<std::uint8_t> jpeg) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{[dataPath = std::move(dataPath), cid = std::move(cid), jpeg = std::move(jpeg)] {
                                 return ::SavePhoto(dataPath, cid, jpeg);
                             },
                             true});
    }
    m_wake.notify_all();
}

bool RecordWriter::Idle() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && m_unreported == 0;
}

void RecordWriter::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // What was handed in is written even when the owner is going: a read's line is never dropped.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            ++m_unreported;
        }
        const WriteResult result = job.write();
        const bool photograph = job.photograph;
        // Busy until the owner has heard how the job went.
        QMetaObject::invokeMethod(
            this,
            [this, result, photograph] {
                {
                    std::lock_guard lock(m_mutex);
                    --m_unreported;
                }
                for (const std::string& warning : result.Warnings)
                    emit writeWarning(QString::fromStdString(warning));
                if (!result.Ok())
                    emit writeFailed(QString::fromStdString(result.Error), photograph);
                emit jobDone();
            },
            Qt::QueuedConnection);
    }
}

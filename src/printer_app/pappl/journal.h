// SPDX-License-Identifier: Apache-2.0
// The job journal: what has become of the jobs since the state file was last saved.
//
// PAPPL 1.3.1 saves its state from its main loop, after the answer to the client, and saves it
// whole: every job of the history, each active job's attributes file rewritten, for every
// change. A job answered successful-ok is lost when the program is killed before the next
// save (26 of 28 Print-Jobs killed within a second of their answer), and saving whole for
// every job makes accepting fall with the history (92 jobs a second, falling to 30). So the
// state file is saved at most once a second (state_file.cpp), and in between each job's record
// goes into this journal: when PAPPL makes it (with its attributes file), when its document is
// spooled (from uploads.cpp's _papplJobCopyDocumentData), both before the client's answer, when
// it starts to print, and when it ends. libpappl makes a job through _papplJobCreate, which it
// calls through its symbol table, so the definition in journal.cpp takes its place in this
// program. The next start applies the journal to the state file before PAPPL loads it. Still needed while
// papplSystemSaveState rewrites every job, and a Print-Job killed right after its answer is
// gone after a restart.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace quarndel::printer_app {

struct App;

// Empty when libpappl makes jobs through this program's definition; otherwise why not.
std::string check_journal();

// The journal, and the records that a save has set aside (in the state it is saving).
std::string journal_file(const App& app);
std::string journal_set_aside(const App& app);

// Appends the job's record, as it now stands (as processing when it is about to print), to its
// printer's journal. A record is a line: the printer's id, then the job as PAPPL writes it in
// its state file (`Job id="..." ...`), with its job-state-message as `message`.
void journal_job(pappl_job_t* job, bool printing = false);

// For a save, before PAPPL writes the state: the records so far are set aside (their jobs are
// in the state that follows); after it has been written, dropped.
void set_journal_aside(App& app);
void drop_journal_set_aside(const App& app);

}  // namespace quarndel::printer_app

// SPDX-License-Identifier: Apache-2.0
// A document as it arrives. PAPPL 1.3.1 (and 1.3.4, 1.4.9 to date) reads a request's document
// until its read returns nothing and takes what came as the whole document: a text or raw
// upload whose connection ends before its Content-Length, or a chunked one that ends without
// its last chunk, prints the part that came and ends completed. It prints a PWG or Apple raster
// document as it comes and ends it completed when a page header cannot be read, for whatever
// reason: a document cut inside a later page's header, or one whose header states four pages
// and that brings two. And it waits a minute for a raster upload that stalls, with the printer
// held for it.
//
// Here libpappl's _papplJobCopyDocumentData and _papplJobSubmitFile are taken over (libpappl
// calls both through its symbol table): a document whose request body did not end as HTTP
// ends it is not submitted; its job ends aborted with the reason at once. libcups'
// cupsRasterOpenIO, as libpappl opens a raster stream from a client, reads through a buffer of
// this program's that hands the raster reader one byte where it would read ahead (CUPS 2.4
// reads ahead 64 KiB), so that the bytes a page took are known: bytes after the last page that make no page,
// fewer pages than the stream states, or a body that did not end whole abort the job with the reason. A
// raster upload that sends nothing for a few seconds while another job waits gives the printer up, its job
// aborted.
//
// To see that it is still needed: leave check_uploads() unasked and the three definitions out;
// the printer_app_service test's cut_uploads group then finds cut documents completed.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace quarndel::printer_app {

// Empty when libpappl calls the definitions of uploads.cpp in place of its own; otherwise
// why not. A server that serves without them reports cut documents printed.
std::string check_uploads();

// For the raster job's callbacks, which PAPPL calls in the thread of the client that sends the
// document; in any other thread (a picture's job) these say nothing.
//
// The stream of the calling thread's raster upload has reached the end of a page.
void note_raster_page_end();
// Why the upload's stream stopped before the document's end: the client stalled while another
// job waited, or its connection ended; empty when it did not (or for no upload).
std::string raster_upload_cut();
// Empty when the raster document came whole after `pages` pages: as many as it states (its
// first page header's count, `stated_pages`, or an Apple raster file's own), no bytes after
// the last one, and a request body that ended whole; otherwise why not.
std::string raster_upload_problem(int pages, int stated_pages);
// A job that stops takes no more of its client's document: the reads end, so that PAPPL,
// which reads the rest of a raster document before it lets the printer go, lets it go now.
void end_raster_upload_reads();

}  // namespace quarndel::printer_app

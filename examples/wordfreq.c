// SPDX-License-Identifier: Apache-2.0
/*
 * wordfreq.c - count the words of a text and list the most frequent ones.
 *
 * Usage: wordfreq [-n COUNT] [FILE...]
 *
 * Words are runs of letters, digits, apostrophes and hyphens, folded to
 * lower case. With no FILE, standard input is read. The COUNT most
 * frequent words (default 20) are listed with their counts, most frequent
 * first; words of equal count are listed in alphabetical order.
 */

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define INITIAL_BUCKETS 1024
#define MAX_WORD 128

struct entry {
	char *word;
	unsigned long count;
	struct entry *next;
};

struct table {
	struct entry **buckets;
	size_t size;		/* number of buckets, a power of two */
	size_t used;		/* number of distinct words */
};

static unsigned long hash(const char *s)
{
	unsigned long h = 5381;

	while (*s)
		h = h * 33 + (unsigned char)*s++;
	return h;
}

static void *xmalloc(size_t n)
{
	void *p = malloc(n);

	if (p == NULL) {
		fprintf(stderr, "wordfreq: out of memory\n");
		exit(2);
	}
	return p;
}

static void table_init(struct table *t)
{
	t->size = INITIAL_BUCKETS;
	t->used = 0;
	t->buckets = xmalloc(t->size * sizeof *t->buckets);
	memset(t->buckets, 0, t->size * sizeof *t->buckets);
}

static void table_grow(struct table *t)
{
	size_t new_size = t->size * 2;
	struct entry **nb = xmalloc(new_size * sizeof *nb);
	size_t i;

	memset(nb, 0, new_size * sizeof *nb);
	for (i = 0; i < t->size; i++) {
		struct entry *e = t->buckets[i];

		while (e != NULL) {
			struct entry *next = e->next;
			size_t b = hash(e->word) & (new_size - 1);

			e->next = nb[b];
			nb[b] = e;
			e = next;
		}
	}
	free(t->buckets);
	t->buckets = nb;
	t->size = new_size;
}

static void table_add(struct table *t, const char *word)
{
	size_t b = hash(word) & (t->size - 1);
	struct entry *e;

	for (e = t->buckets[b]; e != NULL; e = e->next) {
		if (strcmp(e->word, word) == 0) {
			e->count++;
			return;
		}
	}
	e = xmalloc(sizeof *e);
	e->word = xmalloc(strlen(word) + 1);
	strcpy(e->word, word);
	e->count = 1;
	e->next = t->buckets[b];
	t->buckets[b] = e;
	if (++t->used > t->size * 3 / 4)
		table_grow(t);
}

static int is_word_char(int c)
{
	return isalnum(c) || c == '\'' || c == '-';
}

static void count_stream(struct table *t, FILE *in)
{
	char word[MAX_WORD];
	size_t len = 0;
	int c;

	while ((c = getc(in)) != EOF) {
		if (is_word_char(c)) {
			if (len < sizeof word - 1)
				word[len++] = (char)tolower(c);
		} else if (len > 0) {
			word[len] = '\0';
			table_add(t, word);
			len = 0;
		}
	}
	if (len > 0) {
		word[len] = '\0';
		table_add(t, word);
	}
}

static int by_count(const void *a, const void *b)
{
	const struct entry *x = *(const struct entry *const *)a;
	const struct entry *y = *(const struct entry *const *)b;

	if (x->count != y->count)
		return x->count < y->count ? 1 : -1;
	return strcmp(x->word, y->word);
}

static struct entry **table_sorted(const struct table *t)
{
	struct entry **list = xmalloc((t->used + 1) * sizeof *list);
	size_t i, n = 0;

	for (i = 0; i < t->size; i++) {
		struct entry *e;

		for (e = t->buckets[i]; e != NULL; e = e->next)
			list[n++] = e;
	}
	qsort(list, n, sizeof *list, by_count);
	return list;
}

static void usage(void)
{
	fprintf(stderr, "usage: wordfreq [-n COUNT] [FILE...]\n");
	exit(2);
}

int main(int argc, char **argv)
{
	struct table t;
	struct entry **list;
	unsigned long limit = 20;
	int status = 0;
	int i = 1;
	size_t k;

	if (i + 1 < argc && strcmp(argv[i], "-n") == 0) {
		char *end;

		errno = 0;
		limit = strtoul(argv[i + 1], &end, 10);
		if (errno != 0 || *end != '\0' || end == argv[i + 1])
			usage();
		i += 2;
	}

	table_init(&t);
	if (i == argc) {
		count_stream(&t, stdin);
	} else {
		for (; i < argc; i++) {
			FILE *in = fopen(argv[i], "r");

			if (in == NULL) {
				fprintf(stderr, "wordfreq: %s: %s\n",
					argv[i], strerror(errno));
				status = 1;
				continue;
			}
			count_stream(&t, in);
			fclose(in);
		}
	}

	list = table_sorted(&t);
	for (k = 0; k < t.used && k < limit; k++)
		printf("%7lu %s\n", list[k]->count, list[k]->word);
	return status;
}
